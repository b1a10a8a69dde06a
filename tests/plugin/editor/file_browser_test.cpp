// The file dialogs on JUCE's own file browser, in real windows: a user
// types a name into the browser's box (or names a listed file) and presses
// the dialog's button, and the answer goes through the dialogs' rules:
// open answers the file, save adds the extension, the folder browser takes
// a new typed name under the folder it shows, and Cancel answers nothing; a
// small owning section shows the box whole in its window.
#include <gtest/gtest.h>

#include <functional>

#include "plugin/editor/YFileDialogs.h"
#include "tests/plugin/juce_environment.h"
#include "tests/plugin/plugin_fixture.h"
#include "tests/support/x_display.h"

namespace {

template <typename T>
T* findChild(juce::Component& parent) {
  for (juce::Component* child : parent.getChildren()) {
    if (auto* found = dynamic_cast<T*>(child)) return found;
    if (auto* deeper = findChild<T>(*child)) return deeper;
  }
  return nullptr;
}

juce::TextButton* buttonNamed(juce::Component& parent, const juce::String& text) {
  for (juce::Component* child : parent.getChildren()) {
    if (auto* button = dynamic_cast<juce::TextButton*>(child); button && button->getButtonText() == text) return button;
    if (auto* deeper = buttonNamed(*child, text)) return deeper;
  }
  return nullptr;
}

// Once the dialog box is up: `whileShown`, the name into its file box (when
// not empty), then a click on its button of that text; a box that takes no
// input fails and is closed. Tries again until the box shows.
void answerWhenShown(const juce::String& name, const juce::String& button, std::function<void()> whileShown = {},
                     int triesLeft = 100) {
  juce::Timer::callAfterDelay(50, [name, button, whileShown, triesLeft] {
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i) {
      // On the desktop, or inside its owner's window.
      juce::Component* window = desktop.getComponent(i);
      auto* box = dynamic_cast<juce::FileChooserDialogBox*>(window);
      if (box == nullptr) box = findChild<juce::FileChooserDialogBox>(*window);
      if (box == nullptr || !box->isShowing()) continue;
      auto* browser = findChild<juce::FileBrowserComponent>(*box);
      juce::TextButton* pressed = buttonNamed(*box, button);
      if (browser == nullptr || pressed == nullptr) break;
      if (whileShown) whileShown();
      if (!browser->isEnabled()) {
        ADD_FAILURE() << "the box takes no input";
        box->exitModalState(0);
        return;
      }
      if (name.isNotEmpty()) browser->setFileName(name);
      pressed->triggerClick();
      return;
    }
    if (triesLeft > 0) answerWhenShown(name, button, whileShown, triesLeft - 1);
    else ADD_FAILURE() << "no file dialog with a " << button << " button came up";
  });
}

class FileBrowser : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(yelt::test::displayForWindows());
    YPlatformServices::setWindowModality(&modality);
    setFileDialogRunner(nullptr);  // JUCE's browser
    folder = juce::File::createTempFile("browser");
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE(folder.getChildFile("Live.qvb").replaceWithText("bank"));
    owner.setSize(700, 500);
    owner.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    owner.setVisible(true);
  }
  void TearDown() override {
    YPlatformServices::setWindowModality(nullptr);
    folder.deleteRecursively();
  }

  yelt::test::FakeWindowModality modality;
  juce::File folder;
  juce::Component owner;
};

TEST_F(FileBrowser, OpenAnswersTheNamedFileAndCancelAnswersNothing) {
  juce::String path;
  answerWhenShown("Live.qvb", "Open");
  ASSERT_TRUE(openFileDialog(&owner, folder.getChildFile("Other.qvb"), "qvb", path));
  EXPECT_EQ(path, folder.getChildFile("Live.qvb").getFullPathName());
  EXPECT_EQ(modality.disableCalls, modality.enableCalls) << "the host's windows enabled again";

  path = "unchanged";
  answerWhenShown({}, "Cancel");
  EXPECT_FALSE(openFileDialog(&owner, folder.getChildFile("Live.qvb"), "qvb", path));
  EXPECT_EQ(path, "unchanged");
}

TEST_F(FileBrowser, SaveAddsTheExtensionToATypedName) {
  juce::String path;
  answerWhenShown("Mine", "Save");
  ASSERT_TRUE(saveFileDialog(path, folder.getChildFile("Live.qvb"), "qvb", &owner));
  EXPECT_EQ(path, folder.getChildFile("Mine.qvb").getFullPathName());
}

TEST_F(FileBrowser, TheFolderBrowserTakesANewTypedNameUnderItsFolder) {
  juce::String chosen;
  answerWhenShown("New banks", "Choose");
  ASSERT_TRUE(browseForFolder(&owner, folder, chosen));
  EXPECT_EQ(chosen, folder.getChildFile("New banks").getFullPathName());
}

// Asked for by a section smaller than the box, the box shows whole inside
// the section's window, not cut off by the section.
TEST_F(FileBrowser, ASmallOwnerSectionShowsTheBoxWholeInItsWindow) {
  juce::Component section;
  section.setBounds(20, 40, 320, 400);
  owner.addAndMakeVisible(section);
  juce::Component* parent = nullptr;
  juce::Rectangle<int> shown;
  // Once the box is up: where it is, then Cancel.
  std::function<void(int)> look = [&](int triesLeft) {
    juce::Timer::callAfterDelay(50, [&, triesLeft] {
      auto* box = findChild<juce::FileChooserDialogBox>(owner);
      if (box == nullptr || !box->isShowing()) {
        if (triesLeft > 0) look(triesLeft - 1);
        return;
      }
      parent = box->getParentComponent();
      shown = box->getBoundsInParent();
      if (auto* cancel = buttonNamed(*box, "Cancel")) cancel->triggerClick();
    });
  };
  look(100);
  juce::String path;
  EXPECT_FALSE(saveFileDialog(path, folder.getChildFile("Live.qvb"), "qvb", &section));
  EXPECT_EQ(parent, &owner);
  EXPECT_TRUE(owner.getLocalBounds().contains(shown)) << shown.toString();
}

// With the system's own modality, the window the box shows in keeps its
// input, the browser's name box holding the keyboard, while the process's
// other windows are disabled, and those come back after.
TEST_F(FileBrowser, TheOwnersWindowKeepsItsInputWhileTheOtherWindowsAreDisabled) {
  YPlatformServices::setWindowModality(nullptr);
  juce::Component window, other;
  for (juce::Component* shown : {&window, &other}) {
    shown->setSize(700, 500);
    shown->addToDesktop(0);
    shown->setVisible(true);
  }
  juce::Component section;
  section.setBounds(20, 40, 320, 400);
  window.addAndMakeVisible(section);
  bool otherDisabled = false, nameBoxFocused = false;
  answerWhenShown("Mine", "Save", [&] {
    otherDisabled = !other.isEnabled();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    nameBoxFocused = dynamic_cast<juce::TextEditor*>(focused) && dynamic_cast<juce::FileBrowserComponent*>(focused->getParentComponent());
  });
  juce::String path;
  ASSERT_TRUE(saveFileDialog(path, folder.getChildFile("Live.qvb"), "qvb", &section));
  EXPECT_EQ(path, folder.getChildFile("Mine.qvb").getFullPathName());
  EXPECT_TRUE(otherDisabled);
  EXPECT_TRUE(nameBoxFocused) << "the keyboard on the browser's name box";
  EXPECT_TRUE(other.isEnabled());
  EXPECT_TRUE(window.isEnabled());
}

}  // namespace
