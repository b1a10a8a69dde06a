// The file dialogs on JUCE's own file browser (no external program): a
// modal dialog box over the owner's window with the browser in open, save
// or folder mode. The folder browser takes a typed name that is no
// existing folder as the answer's typed name. The browser's name box holds
// the keyboard for as long as the box runs.
//
// Threads: the message thread only.
#pragma once

#include "plugin/editor/YFileDialogs.h"

class JuceFileDialogRunner : public YFileDialogRunner {
 public:
  DialogAnswer runFileDialog(const FileDialogRequest& request) override;
  DialogAnswer runFolderDialog(const FolderDialogRequest& request) override;
};
