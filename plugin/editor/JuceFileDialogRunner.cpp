#include "plugin/editor/JuceFileDialogRunner.h"

namespace {

// Keeps the keyboard on the browser's name box while the box runs. Inside a
// host's window the window manager's focus change for a click reaches the
// plug-in after the click, and JUCE then hands the keyboard back to the
// component that had it before the box came up: a typed name went to the
// host's page behind the box.
class NameBoxFocus : private juce::FocusChangeListener {
 public:
  NameBoxFocus(juce::Component& box, juce::FileBrowserComponent& browser) : box(box) {
    for (juce::Component* child : browser.getChildren())
      if (auto* editor = dynamic_cast<juce::TextEditor*>(child)) nameBox = editor;
    juce::Desktop::getInstance().addFocusChangeListener(this);
    juce::MessageManager::callAsync([target = nameBox] {
      if (target != nullptr && target->isShowing()) target->grabKeyboardFocus();
    });
  }
  ~NameBoxFocus() override { juce::Desktop::getInstance().removeFocusChangeListener(this); }

 private:
  void globalFocusChanged(juce::Component* focused) override {
    // Not while a box of its own (the overwrite question) runs over it.
    if (juce::Component::getCurrentlyModalComponent() != &box) return;
    if (nameBox != nullptr && nameBox->isShowing() && (focused == nullptr || !box.isParentOf(focused)))
      nameBox->grabKeyboardFocus();
  }

  juce::Component& box;
  juce::Component::SafePointer<juce::TextEditor> nameBox;
};

bool runBox(const juce::String& title, juce::FileBrowserComponent& browser, bool warnAboutOverwriting,
            juce::Component* owner) {
  // Shown inside the owner's window, not the owning section: a section
  // smaller than the box would cut off its name box and buttons.
  juce::FileChooserDialogBox box(title, {}, browser, warnAboutOverwriting, juce::Colours::lightgrey,
                                 owner ? owner->getTopLevelComponent() : nullptr);
  box.setAlwaysOnTop(true);
  NameBoxFocus focus(box, browser);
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
