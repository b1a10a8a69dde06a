// The bank dialogs' fixture (Store as, the patch picker): three banks on
// disk, written in an order their fresh scan does not keep, and the
// scripted controller answering the instance's folder, its own bank list
// (in another order) and its current bank.
#pragma once

#include "plugin/core/controller/InstCommandDispatcher.h"
#include "tests/plugin/patch/bank_test_support.h"
#include "tests/support/scripted_controller.h"

namespace editortest {

class BankFolderDialogTest : public patchtest::BankTest {
 protected:
  BankFolderDialogTest() {
    // Written in this order; a fresh scan lists them by name.
    for (const char* name : {"Cbank", "Abank", "Bbank"}) writeBank(name);
    controller.answer(InstCommand::getBankFolder, [this](int, int, void* data) {
      *static_cast<juce::String*>(data) = folderText();
      return InstCommand::kSuccess;
    });
    controller.answer(InstCommand::getBankNames, [this](int, int, void* data) {
      *static_cast<juce::StringArray*>(data) = instanceBanks;
      return InstCommand::kSuccess;
    });
    controller.answer(InstCommand::getCurrentBank, [this](int, int, void*) { return currentBank; });
  }

  yelt::test::ScriptedController controller;
  // The instance's list: created banks are appended.
  juce::StringArray instanceBanks{"Cbank", "Abank", "Bbank"};
  int currentBank = 0;
};

}  // namespace editortest
