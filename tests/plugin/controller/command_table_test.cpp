// The command table on a real processor: result conventions and pointer
// rules, combinations, inserting items, wires, levels and the external
// controls.
#include <gtest/gtest.h>

#include <thread>

#include "plugin/core/controller/InstCommandRecords.h"
#include "plugin/core/controller/InstController.h"
#include "plugin/core/graph/NetList.h"
#include "plugin/core/graph/SharedProcessing.h"
#include "plugin/core/graph/TypeLib.h"
#include "plugin/core/patch/FxChain.h"
#include "tests/plugin/controller/command_fixture.h"
#include "tests/plugin/controller/controller_fakes.h"

namespace commandtest {
namespace {

using namespace InstCommand;

TEST_F(CommandTest, ResultConventionsAndMissingPointers) {
  // Numbers outside the table and the missing 37 answer 0 and change nothing.
  for (int number : {int{count}, count + 1, -1, -75, 37}) EXPECT_EQ(command(number, 1, 1), 0) << number;
  EXPECT_EQ(command(isPatchEdited), 0);
  EXPECT_EQ(command(markPatchEdited), -1);
  EXPECT_EQ(command(isPatchEdited), 1);  // 1, not -1
  EXPECT_EQ(command(isStoredPatchCurrent), 0);
  EXPECT_EQ(command(selectStoredPatch, 1), -1);
  EXPECT_EQ(command(isStoredPatchCurrent), 1);
  EXPECT_EQ(command(selectStoredPatch, 0), -1);

  const juce::String folderBefore = processor->getPatchManager().getBankFolder();
  struct Case {
    int number;
    int answer;
  };
  const Case withoutPointer[] = {
      {loadCombination, 0}, {getAmpModelTypeUI, 0}, {getPatchLevelKnob, 0}, {getMasterLevelKnob, 0},
      {getPatchName, 0},    {getTunerLib, 0},       {getBankNames, 0},      {getPatchNames, 0},
      {getBankFolder, 0},   {setBankFolder, 0},     {exportPatchFile, 0},   {importBankFile, 0},
      {exportBankFile, 0},  {getAssigner, 0},       {getVendorIO, 0},       {findCatalogName, 0},
      {getPatchLevelText, -1}, {getMasterLevelText, -1}, {readInputLevel, -1}, {readOutputLevel, -1},
      {readVuLevel, -1},    {applyExternalCtrl, -1},
  };
  for (const Case& c : withoutPointer) EXPECT_EQ(command(c.number, nullptr), c.answer) << c.number;
  EXPECT_EQ(processor->getPatchManager().getBankFolder(), folderBefore);
  EXPECT_TRUE(alerts.messages.empty());

  // Values come back as themselves.
  EXPECT_EQ(command(setPatchLevel, 37), -1);
  EXPECT_EQ(command(getPatchLevel), 37);
  EXPECT_EQ(command(setInputSource, 1), -1);
  EXPECT_EQ(command(getInputSource), 1);
  EXPECT_EQ(command(setBypassMode, 2, 0), -1);
  EXPECT_EQ(command(getBypassMode), 2);
  EXPECT_EQ(command(getSelectedItem), processor->getCurrentPatch()->getSelectedItem());
  EXPECT_EQ(command(getMeterFloor), processor->getMeterFloor());

  TunerLib* tuner = nullptr;
  EXPECT_EQ(command(getTunerLib, &tuner), -1);
  EXPECT_EQ(tuner, &processor->getController()->tunerLib);
  float level = 5.0f;
  EXPECT_EQ(command(readVuLevel, &level), -1);
  EXPECT_NE(level, 5.0f);
}

TEST_F(CommandTest, CombinationsFollowTheirPartMasks) {
  struct Case {
    const char* name;
    int mask;
    std::string before;  // a combination loaded first ("" none)
    std::string want;
  };
  const Case cases[] = {
      // An amplifier brings its cabinet and microphone into an empty model.
      {"TestAmp", 1, "", "TestAmp/Cab4x12/Dyn57"},
      // ... but not over a cabinet and microphone the model already has.
      {"TestAmp", 1, "Cab1x12", "TestAmp/Cab1x12/Ribbon"},
      // A cabinet name with the amplifier mask does nothing, and so do names
      // the file does not know.
      {"Cab4x12", 1, "", "-/-/-"},
      {"Nothing", 7, "", "-/-/-"},
      // A cabinet replaces the cabinet (its own key) and adds a microphone
      // only where none is.
      {"Cab1x12", 6, "TestAmp", "TestAmp/Cab1x12/Dyn57"},
      {"Dyn57", 6, "Cab1x12", "-/Cab1x12/Dyn57"},
  };
  for (const Case& c : cases) {
    command(initEditedPatch);
    if (!c.before.empty()) {
      juce::String first(c.before);
      command(loadCombination, c.before == "TestAmp" ? 1 : 6, 0, &first);
    }
    juce::String name(c.name);
    EXPECT_EQ(command(loadCombination, c.mask, 0, &name), 0) << c.name;
    EXPECT_EQ(ampModel(), c.want) << c.name << " after " << c.before;
  }
}

TEST_F(CommandTest, CombinationItemsTakeTheInstancesOwnFormat) {
  // Another instance published a different block size and rate.
  setSharedBlockSize(4096);
  setSharedSampleRate(96000.0);
  command(initEditedPatch);
  juce::String amp("TestAmp");
  command(loadCombination, 1, 0, &amp);
  TypeLib* item = processor->getAmpModelItem(1);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->getFormat().blockSize, processor->getProcessingFormat().blockSize);
  EXPECT_EQ(item->getFormat().sampleRate, processor->getProcessingFormat().sampleRate);
  EXPECT_EQ(item->kind, NetListItem::amplifier);
  item->release();
}

TEST_F(CommandTest, InsertingEffectsAndAmpModelContainers) {
  setSharedBlockSize(4096);
  setSharedSampleRate(96000.0);
  juce::String octave("Octave"), container("AmpMdl");
  command(initEditedPatch);  // one empty amplifier model
  EXPECT_EQ(command(insertItem, 0, 0, &octave), -1);
  EXPECT_EQ(command(getSelectedItem), 0);
  EXPECT_EQ(command(insertItem, 2, 0, &container), -1);
  EXPECT_EQ(command(isAmpModelAt, 2), -1);
  EXPECT_EQ(command(isAmpModelAt, 0), 0);
  EXPECT_EQ(command(insertItem, 500, 0, &octave), 0);  // refused: the item goes

  TypeLib* effect = nullptr;
  ASSERT_EQ(command(getChainItem, 0, 0, &effect), -1);
  EXPECT_EQ(effect->getTypeName(), "Octave");
  EXPECT_EQ(effect->kind, NetListItem::effect);
  EXPECT_EQ(effect->getFormat().blockSize, processor->getProcessingFormat().blockSize);
  EXPECT_EQ(effect->getFormat().sampleRate, processor->getProcessingFormat().sampleRate);
  EXPECT_EQ(command(getChainPosition, effect), 0);
  effect->release();

  // Moving to the end and removing again.
  FxChain chain;
  EXPECT_EQ(command(fillEditedFxChain, &chain), -1);
  NetList& edited = processor->getEditedPatch()->getChain();
  const int items = edited.getCount();
  ASSERT_EQ(items, 3);
  EXPECT_EQ(command(moveItem, items, 0), -1);
  EXPECT_EQ(command(isAmpModelAt, 1), -1);
  EXPECT_EQ(command(removeItem, items - 1), -1);
  EXPECT_EQ(edited.getCount(), items - 1);
  EXPECT_EQ(edited.getItem(items - 2)->kind, NetListItem::ampModelContainer);
}

TEST_F(CommandTest, WiresThroughTheRecordsDestinationHalf) {
  juce::String octave("Octave");
  command(initEditedPatch);
  ASSERT_EQ(command(insertItem, 1, 0, &octave), -1);  // behind the amplifier model
  // The chain input's wire goes to the container (row 1); Octave is row 2.
  WireEnds wire;
  wire.destinationPosition = 2;
  wire.destinationPin = 0;
  wire.destinationDirection = WireEnds::output;
  // The floor's double-click toggles: the flag byte is set when the wire's
  // flag was not clear.
  EXPECT_EQ(command(isOutputFlagClear, &wire), -1);
  wire.flag = 0;
  EXPECT_EQ(command(setOutputFlag, &wire), -1);
  EXPECT_EQ(command(isOutputFlagClear, &wire), 0);
  wire.flag = 1;
  EXPECT_EQ(command(setOutputFlag, &wire), -1);
  EXPECT_EQ(command(isOutputFlagClear, &wire), -1);
  // A jack without a wire has no flag to set.
  WireEnds nowhere;
  nowhere.destinationPosition = 7;
  nowhere.destinationDirection = WireEnds::input;
  EXPECT_EQ(command(setOutputFlag, &nowhere), 0);
  EXPECT_EQ(command(disconnect, &nowhere), 0);

  WireEnds fromInput;
  fromInput.sourcePosition = 0;
  fromInput.sourceDirection = WireEnds::output;
  fromInput.destinationPosition = 2;
  fromInput.destinationDirection = WireEnds::input;
  EXPECT_EQ(command(testConnection, &fromInput), -1);
  EXPECT_EQ(command(connect, &fromInput), -1);
  WireEnds backwards = fromInput;
  std::swap(backwards.sourcePosition, backwards.destinationPosition);
  backwards.sourcePosition = 101;
  backwards.sourceDirection = WireEnds::input;
  backwards.destinationPosition = 0;
  backwards.destinationDirection = WireEnds::input;
  EXPECT_EQ(command(testConnection, &backwards), 0);
}

class ExternalControls : public CommandTest {
protected:
  ExternalControls() {
    owner.editor = &editor;
    target = new TypeLib("Octave", nullptr, true, false, processor->getProcessingFormat());
    target->addRef();
  }
  ~ExternalControls() override { target->release(); }
  int apply(const ExternalCtrl& ctrl) { return controller.dispatchPointerCommand(applyExternalCtrl, const_cast<ExternalCtrl*>(&ctrl)); }

  yelt::test::RecordingEditor editor;
  yelt::test::FakeOwner owner;
  InstController controller{&owner};
  TypeLib* target = nullptr;
};

TEST_F(ExternalControls, AnEqualStepNeitherMarksNorRefreshes) {
  ExternalCtrl ctrl{ExternalCtrl::parameter, target, 0, target->getParamStep(0, true), false, false};
  controller.setEditorOpen(true);
  EXPECT_EQ(apply(ctrl), -1);
  yelt::test::pumpPending();
  EXPECT_FALSE(owner.edited.load());
  EXPECT_TRUE(editor.calls().empty());

  ctrl.value = ctrl.value == 0 ? 1 : 0;
  // From the device library's thread: the panel is left to message 12.
  std::thread([&] { EXPECT_EQ(apply(ctrl), -1); }).join();
  EXPECT_EQ(target->getParamStep(0, true), ctrl.value);
  EXPECT_TRUE(owner.edited.load());
  yelt::test::pumpPending();
  EXPECT_EQ(editor.calls(), std::vector<std::string>({"changed floor", "tooltip"}));
  EXPECT_TRUE(editor.allOnMessageThread());

  // Without an open editor nothing is posted.
  controller.setEditorOpen(false);
  ctrl.value = ctrl.value == 0 ? 1 : 0;
  std::thread([&] { apply(ctrl); }).join();
  yelt::test::pumpPending();
  EXPECT_EQ(editor.calls().size(), 2u);
}

TEST_F(ExternalControls, BankAndPatchStepsGoThroughMessage11) {
  owner.patches.setBankFolder(juce::String(banks.string()));
  ASSERT_TRUE(owner.patches.selectBank(1));
  std::thread([&] {
    apply({ExternalCtrl::patchSelect, nullptr, 0, 5, false, false});
    apply({ExternalCtrl::bankSelect, nullptr, 0, 0, false, false});
    apply({ExternalCtrl::bankSelect, nullptr, 0, 9, false, false});  // no such bank
    apply({7, nullptr, 0, 0, false, false});
  }).join();
  EXPECT_TRUE(owner.selectedPrograms().empty());  // nothing before the message thread runs
  yelt::test::pumpPending();
  EXPECT_EQ(owner.selectedPrograms(), std::vector<int>({5, 0}));
  EXPECT_EQ(owner.patches.getCurrentBank(), 0);
}

}  // namespace
}  // namespace commandtest
