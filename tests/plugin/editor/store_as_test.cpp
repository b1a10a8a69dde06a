// The Store-as dialog in its real modal loop over a bank folder on disk,
// driven from a timer: it opens on the instance's current bank, browses
// banks without touching the instance, stores nothing without OK, and hands
// the chosen bank back by name even where the instance lists its banks in
// another order than the dialog's fresh scan.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/core/controller/InstCommandDispatcher.h"
#include "plugin/core/foundation/YDialogs.h"
#include "plugin/editor/SectionPatch.h"
#include "plugin/editor/StoreAs.h"
#include "tests/plugin/juce_environment.h"
#include "tests/plugin/editor/bank_folder_dialog_test.h"
#include "tests/support/scripted_controller.h"
#include "tests/support/x_display.h"

namespace {

namespace cmd = InstCommand;

class StoreAsDialog : public editortest::BankFolderDialogTest {
 protected:
  StoreAsDialog() {
    controller.answer(cmd::getCurrentProgram, 5);
    controller.answer(cmd::storePatch, cmd::kSuccess);
  }

  // Runs the section's STORE AS; `inDialog` acts in the running dialog.
  void storeAs(std::function<void(YDialogWindow&, StoreAs&)> inDialog) {
    SectionPatch section(controller);
    controller.clearRecords();
    bool ran = false;
    juce::Timer::callAfterDelay(200, [&] {
      auto* window = dynamic_cast<YDialogWindow*>(juce::Component::getCurrentlyModalComponent());
      ASSERT_NE(window, nullptr);
      EXPECT_EQ(window->getName(), "Storing Patches");
      auto* dialog = dynamic_cast<StoreAs*>(window->getContentComponent());
      ASSERT_NE(dialog, nullptr);
      ran = true;
      inDialog(*window, *dialog);
    });
    section.getButton(SectionPatch::storeAsButton).triggerClick();
    // The click is posted; the dialog's whole modal loop runs inside it.
    ASSERT_TRUE(yelt::test::runMessagesUntil([&] { return ran; }));
  }
};

void pickBank(StoreAs& dialog, int row) {
  dialog.getBankTable().selectCell(row, 0);
  dialog.selectionChanged(dialog.getBankTable(), 0, row);
}

TEST_F(StoreAsDialog, OpensOnTheInstancesBankAndBrowsesWithoutTouchingIt) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  storeAs([](YDialogWindow& window, StoreAs& dialog) {
    // "Cbank" is the third of the dialog's scan; the section's patch 5.
    EXPECT_EQ(dialog.getSelectedBank(), 2);
    EXPECT_EQ(dialog.getSelectedBankName(), "Cbank");
    EXPECT_EQ(dialog.getSelectedPatch(), 5);
    EXPECT_EQ(dialog.getPatchTable().getCellText(1, 0), "Cbank1");
    pickBank(dialog, 0);
    EXPECT_EQ(dialog.getPatchTable().getCellText(1, 2), "Abank17");
    EXPECT_FALSE(dialog.getBankTable().editable);
    EXPECT_FALSE(dialog.textChangeRequest(dialog.getBankTable(), "x", 0, 0));
    window.closeButtonPressed();
  });
  // Closed without OK: nothing stored, nothing selected.
  EXPECT_TRUE(controller.commandsNumbered(cmd::storePatch).empty());
  EXPECT_TRUE(controller.commandsNumbered(cmd::selectBankAndPatch).empty());
}

TEST_F(StoreAsDialog, OkStoresIntoTheBankOfThatNameInTheInstancesList) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  storeAs([](YDialogWindow&, StoreAs& dialog) {
    pickBank(dialog, 1);  // "Bbank" in the dialog's scan
    dialog.setPatch(20);
    dialog.getOkButton().triggerClick();
  });
  const auto stores = controller.commandsNumbered(cmd::storePatch);
  ASSERT_EQ(stores.size(), 1u);
  EXPECT_EQ(stores[0].a, 2);  // "Bbank" in the instance's list
  EXPECT_EQ(stores[0].b, 20);
  EXPECT_FALSE(controller.commandsNumbered(cmd::clearPatchEdited).empty());
}

TEST_F(StoreAsDialog, ABankTheInstanceDoesNotListStoresNothing) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  instanceBanks = {"Cbank", "Abank"};
  storeAs([](YDialogWindow&, StoreAs& dialog) {
    pickBank(dialog, 1);  // "Bbank", which the instance does not list
    dialog.getOkButton().triggerClick();
  });
  EXPECT_TRUE(controller.commandsNumbered(cmd::storePatch).empty());
  EXPECT_EQ(alerts.messages, std::vector<juce::String>{"File Access Denied."});
}

}  // namespace
