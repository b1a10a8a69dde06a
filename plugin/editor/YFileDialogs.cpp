/*
 * Shows the editor's file and folder dialogs through a YFileDialogRunner (the scripted one when
 * set, JUCE's otherwise) and turns each answer into a bool and an output path. Open and save share
 * runFileDialog, which builds the request from the default file and extension; save then appends a
 * missing extension, and browseForFolder resolves a typed name against the returned folder. Each
 * run holds an ApplicationModal for the owner while the runner works.
 */
#include "plugin/editor/YFileDialogs.h"

#include <memory>
#include <optional>

#include "plugin/core/foundation/YDialogs.h"
#include "plugin/editor/JuceFileDialogRunner.h"

namespace {

YFileDialogRunner* scriptedRunner = nullptr;

YFileDialogRunner& runner() {
  static JuceFileDialogRunner juceRunner;
  return scriptedRunner ? *scriptedRunner : juceRunner;
}

// The host's windows stay disabled for as long as the dialog runs.
template <typename Run>
DialogAnswer runModally(juce::Component* owner, Run&& run) {
  // The ApplicationModal lives until run returns; with no owner none is made.
  std::optional<ApplicationModal> modal;
  if (owner) modal.emplace(*owner);
  return run();
}

bool runFileDialog(juce::Component* component, const juce::File& defaultFile, const juce::String& extension,
                   bool save, juce::String& outPath) {
  FileDialogRequest request;
  request.owner = component;
  request.title = fileDialogTitle;
  request.filterPattern = "*." + extension;
  request.initialFolder = defaultFile.getParentDirectory();
  request.initialName = defaultFile.getFileName();
  request.save = save;
  const DialogAnswer answer = runModally(component, [&] { return runner().runFileDialog(request); });
  // An OK with an empty path counts as cancelled.
  if (!answer.ok || answer.path.isEmpty()) return false;
  outPath = answer.path;
  return true;
}

}  // namespace

void setFileDialogRunner(YFileDialogRunner* runner) { scriptedRunner = runner; }

bool openFileDialog(juce::Component* component, const juce::File& defaultFile, const juce::String& extension,
                    juce::String& outPath) {
  return runFileDialog(component, defaultFile, extension, false, outPath);
}

bool saveFileDialog(juce::String& outPath, const juce::File& defaultFile, const juce::String& extension,
                    juce::Component* component) {
  if (!runFileDialog(component, defaultFile, extension, true, outPath)) return false;
  const juce::String wanted = "." + extension;
  const juce::String name = outPath.fromLastOccurrenceOf("/", false, false);
  // Only the last name part is checked: "x" has no dot and becomes "x.qvb"; "x." gives "." and
  // becomes "x..qvb"; "a.b.qvb" gives ".qvb" and stays as it is.
  const juce::String current = name.containsChar('.') ? name.fromLastOccurrenceOf(".", true, false) : juce::String();
  if (current != wanted) outPath += wanted;
  return true;
}

bool browseForFolder(juce::Component* component, const juce::File& initialFolder, juce::String& outFolder) {
  FolderDialogRequest request;
  request.owner = component;
  request.title = fileDialogTitle;
  request.initialFolder = initialFolder;
  const DialogAnswer answer = runModally(component, [&] { return runner().runFolderDialog(request); });
  if (!answer.ok) return false;
  // A typed name wins over the returned path: an absolute one is taken as it is, a relative one
  // joins the returned folder, so "/a" and "b" give "/a/b".
  if (answer.typedName.isNotEmpty()) {
    if (juce::File::isAbsolutePath(answer.typedName)) {
      outFolder = answer.typedName;
      return true;
    }
    if (!juce::File::isAbsolutePath(answer.path)) return false;  // nothing to take it relative to
    outFolder = juce::File(answer.path).getChildFile(answer.typedName).getFullPathName();
    return true;
  }
  if (answer.path.isEmpty()) return false;
  outFolder = answer.path;
  return true;
}
