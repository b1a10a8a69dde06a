// The editor's file and folder dialogs (the patch section's bank and patch
// files, the bank folder), each run modally over the host: while it runs,
// an ApplicationModal for the given component disables the host's other
// windows. Titles are "QOV Plug-in"; the open and save dialogs list one
// filter, "*." and the extension. A dialog itself is shown by a
// YFileDialogRunner (JUCE's own file browser by default; tests put a
// scripted one in its place), and these functions turn its answer into the
// result: OK with a name answers true, Cancel or an empty name false.
//
// Threads: the message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

inline constexpr const char* fileDialogTitle = "QOV Plug-in";

// What one open or save dialog is asked to show.
struct FileDialogRequest {
  juce::Component* owner = nullptr;
  juce::String title;
  juce::String filterPattern;  // "*.qvb": also the filter's description
  juce::File initialFolder;
  juce::String initialName;    // the file name box, never cut
  bool save = false;           // asks before overwriting
};

struct FolderDialogRequest {
  juce::Component* owner = nullptr;
  juce::String title;
  juce::File initialFolder;    // selected when the browser opens
};

struct DialogAnswer {
  bool ok = false;
  juce::String path;           // the chosen file, or the folder the browser returned
  juce::String typedName;      // folder browser: a typed name that is no existing folder
};

class YFileDialogRunner {
 public:
  virtual ~YFileDialogRunner() = default;
  virtual DialogAnswer runFileDialog(const FileDialogRequest& request) = 0;
  virtual DialogAnswer runFolderDialog(const FolderDialogRequest& request) = 0;
};

// Null restores JUCE's browser.
void setFileDialogRunner(YFileDialogRunner* runner);

bool openFileDialog(juce::Component* component, const juce::File& defaultFile, const juce::String& extension,
                    juce::String& outPath);
// After OK, a path whose extension is not exactly "." + extension (letter
// case counting) gets it appended: "x.QVB" becomes "x.QVB.qvb".
bool saveFileDialog(juce::String& outPath, const juce::File& defaultFile, const juce::String& extension,
                    juce::Component* component);
// A typed name counts relative to the folder the browser returned (an
// absolute one for itself); else the returned folder when it is not empty.
bool browseForFolder(juce::Component* component, const juce::File& initialFolder, juce::String& outFolder);
