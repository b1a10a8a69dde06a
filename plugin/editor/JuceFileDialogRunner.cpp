#include "plugin/editor/JuceFileDialogRunner.h"

namespace {

bool runBox(const juce::String& title, juce::FileBrowserComponent& browser, bool warnAboutOverwriting,
            juce::Component* owner) {
  // Shown inside the owner's window, not the owning section: a section
  // smaller than the box would cut off its name box and buttons.
  juce::FileChooserDialogBox box(title, {}, browser, warnAboutOverwriting, juce::Colours::lightgrey,
                                 owner ? owner->getTopLevelComponent() : nullptr);
  box.setAlwaysOnTop(true);
  return box.show(600, 400);
}

}  // namespace

DialogAnswer JuceFileDialogRunner::runFileDialog(const FileDialogRequest& request) {
  using Browser = juce::FileBrowserComponent;
  const int flags = (request.save ? Browser::saveMode : Browser::openMode) | Browser::canSelectFiles;
  juce::WildcardFileFilter filter(request.filterPattern, "*", request.filterPattern);
  Browser browser(flags, request.initialFolder.getChildFile(request.initialName), &filter, nullptr);
  browser.setFileName(request.initialName);
  DialogAnswer answer;
  answer.ok = runBox(request.title, browser, request.save, request.owner);
  if (answer.ok) answer.path = browser.getSelectedFile(0).getFullPathName();
  return answer;
}

DialogAnswer JuceFileDialogRunner::runFolderDialog(const FolderDialogRequest& request) {
  using Browser = juce::FileBrowserComponent;
  // Save mode lets a name that does not exist yet through.
  Browser browser(Browser::saveMode | Browser::canSelectDirectories, request.initialFolder, nullptr, nullptr);
  DialogAnswer answer;
  answer.ok = runBox(request.title, browser, false, request.owner);
  if (!answer.ok) return answer;
  const juce::File chosen = browser.getSelectedFile(0);
  if (chosen.isDirectory()) {
    answer.path = chosen.getFullPathName();
  } else {
    answer.path = browser.getRoot().getFullPathName();
    answer.typedName = chosen.getRelativePathFrom(browser.getRoot());
  }
  return answer;
}
