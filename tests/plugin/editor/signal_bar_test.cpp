/*
 * Tests the signal bar section against a ScriptedController that answers scripted queries and
 * records every command and message the bar sends, so each test drives mouse gestures or button
 * clicks and then checks which commands went out, in what order and with what values. A second
 * group builds a whole GuiMain editor around the bar to check editor resizing, the pointer cursor,
 * the tuner hand-off and the drawn artwork against a composed reference picture. The last tests
 * drive CPUMeter through fake processor times to check its text and bar width across ticks and
 * across two meters.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/core/controller/InstCommandDispatcher.h"
#include "plugin/core/controller/InstContMesBase.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/hub/QOVToolTip.h"
#include "plugin/core/graph/TunerLib.h"
#include "plugin/core/panels/Knob.h"
#include "plugin/editor/CPUMeter.h"
#include "plugin/editor/GuiMain.h"
#include "plugin/editor/Layout.h"
#include "plugin/editor/SectionSignal.h"
#include "plugin/editor/SectionTuner.h"
#include "tests/plugin/editor/level_knob.h"
#include "tests/plugin/editor/section_gestures.h"
#include "tests/plugin/juce_environment.h"
#include "tests/plugin/plugin_fixture.h"
#include "plugin/core/foundation/YCursors.h"
#include "tests/support/editor_instance.h"
#include "tests/support/fake_pointer.h"
#include "tests/support/layout_reference.h"
#include "tests/support/pixel_probes.h"
#include "tests/support/scripted_controller.h"

namespace {

using sectiontest::child;
using sectiontest::click;
using sectiontest::mouseAt;
using yelt::test::ScriptedController;
namespace cmd = InstCommand;

using sectiontest::kMasterKnob;
using sectiontest::kPatchKnob;
using sectiontest::levelKnob;

class SignalBarTest : public ::testing::Test {
protected:
  // The answers must be scripted before the bar is built, because the knobs come from the
  // controller when the bar is constructed; with a bare controller the knob is null (see
  // MissingKnobsLeaveTheBarWorking). The records are then cleared so each test sees only the
  // commands its own gestures cause.
  SignalBarTest() {
    controller.answer(cmd::getPatchLevelKnob, [](int, int, void* data) {
      *static_cast<Knob**>(data) = levelKnob(10);
      return cmd::kSuccess;
    });
    controller.answer(cmd::getMasterLevelKnob, [](int, int, void* data) {
      *static_cast<Knob**>(data) = levelKnob(70);
      return cmd::kSuccess;
    });
    controller.answer(cmd::getPatchLevelText, [](int, int, void* data) {
      *static_cast<juce::String*>(data) = "patch level";
      return cmd::kSuccess;
    });
    controller.answer(cmd::getMasterLevelText, [](int, int, void* data) {
      *static_cast<juce::String*>(data) = "master level";
      return cmd::kSuccess;
    });
    bar = std::make_unique<SectionSignal>(controller);
    controller.clearRecords();
  }

  // Coordinates are in the bar's own space; a press defaults to the left button unless a test
  // passes other modifiers, such as Ctrl-left.
  void press(juce::Point<int> at, juce::ModifierKeys mods = sectiontest::kLeft) { bar->mouseDown(mouseAt(*bar, at, mods)); }
  void drag(juce::Point<int> at) { bar->mouseDrag(mouseAt(*bar, at)); }
  void release(juce::Point<int> at) { bar->mouseUp(mouseAt(*bar, at)); }
  // Collects field a of each recorded command with this number, in send order, which the tests use
  // as the value sent to the controller.
  std::vector<int> values(int command) const {
    std::vector<int> found;
    for (const auto& c : controller.commandsNumbered(command)) found.push_back(c.a);
    return found;
  }

  // Members are built in declaration order and destroyed in reverse, so the fake times exist
  // before the bar and outlive it.
  yelt::test::FakeProcessorTimes times;
  ScriptedController controller;
  std::unique_ptr<SectionSignal> bar;
};

// A Ctrl-click sets the patch knob to 50 from its scripted 10 and sends that once. It fetches the
// level text once but never marks the patch edited, so resetting to the default does not count as
// a patch edit.
TEST_F(SignalBarTest, ControlClickSetsTheDefaultLevelWithoutEditingThePatch) {
  press(kPatchKnob, sectiontest::kCtrlLeft);
  release(kPatchKnob);
  EXPECT_EQ(bar->getPatchLevelKnob()->getValue(), 50);
  EXPECT_EQ(values(cmd::setPatchLevel), std::vector<int>{50});
  EXPECT_TRUE(controller.commandsNumbered(cmd::markPatchEdited).empty());
  EXPECT_EQ(controller.commandsNumbered(cmd::getPatchLevelText).size(), 1u);
}

TEST_F(SignalBarTest, DraggingThePatchLevelEditsThePatchAtEveryStepAndOnRelease) {
  auto* tip = YLazySingleton<QOVToolTip>::getInstance();
  press(kPatchKnob);
  // A plain press sends nothing; commands start only once the knob actually moves.
  EXPECT_TRUE(controller.commands.empty());
  drag(kPatchKnob.translated(0, -15));  // 150 pixels make the whole range
  drag(kPatchKnob.translated(0, -30));
  release(kPatchKnob.translated(0, -30));
  EXPECT_EQ(controller.commandNumbers(),
            (std::vector<int>{cmd::setPatchLevel, cmd::markPatchEdited, cmd::getPatchLevelText, cmd::setPatchLevel,
                              cmd::markPatchEdited, cmd::getPatchLevelText, cmd::setPatchLevel, cmd::markPatchEdited}));
  // Worked from the 10 the fixture scripts: 15 pixels up is a tenth of the range, giving 20, and
  // 30 pixels up gives 30. The release sends 30 again and marks the patch edited but fetches no
  // text, as the sequence above shows.
  EXPECT_EQ(values(cmd::setPatchLevel), (std::vector<int>{20, 30, 30}));
  EXPECT_EQ(tip->getText(), "patch level");
  // The tooltip is a shared singleton, so it is deleted here to keep its text out of later tests.
  YLazySingleton<QOVToolTip>::deleteInstance();
}

TEST_F(SignalBarTest, WhileInactiveOnlyTheMasterLevelMoves) {
  // While inactive the patch knob ignores the drag and stays at 10, but the master knob still
  // works. Its 15-pixel drag takes it from 70 to 80, sent on both the drag and the release, with
  // one text fetch and never a patch edit.
  bar->setInactive(1);
  press(kPatchKnob);
  drag(kPatchKnob.translated(0, -30));
  release(kPatchKnob.translated(0, -30));
  EXPECT_EQ(bar->getPatchLevelKnob()->getValue(), 10);
  EXPECT_TRUE(controller.commands.empty());

  press(kMasterKnob);
  drag(kMasterKnob.translated(0, -15));
  release(kMasterKnob.translated(0, -15));
  EXPECT_EQ(values(cmd::setMasterLevel), (std::vector<int>{80, 80}));
  EXPECT_EQ(controller.commandsNumbered(cmd::getMasterLevelText).size(), 1u);
  EXPECT_TRUE(controller.commandsNumbered(cmd::markPatchEdited).empty());
}

TEST_F(SignalBarTest, PressesBesideTheKnobsMoveNothing) {
  // This point lies outside both knobs, so neither the press nor the drag picks a knob.
  press({431, 22});
  drag({431, 0});
  release({431, 0});
  EXPECT_TRUE(controller.commands.empty());
}

TEST_F(SignalBarTest, PickupSelectorCyclesThroughTheThreePickups) {
  auto& puSel = child(*bar, "puSel");
  // Nothing scripts getPickupSelect, so the selector starts at 0 and three clicks send 1, 2 and
  // then wrap to 0, each followed by a patch edit. Its toggle is off again once it is back at 0.
  for (int i = 0; i < 3; ++i) click(puSel);
  EXPECT_EQ(values(cmd::setPickupSelect), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(controller.commandNumbers(),
            (std::vector<int>{cmd::setPickupSelect, cmd::markPatchEdited, cmd::setPickupSelect, cmd::markPatchEdited,
                              cmd::setPickupSelect, cmd::markPatchEdited}));
  EXPECT_FALSE(puSel.getToggleState());

  controller.clearRecords();
  bar->setInactive(1);
  // While inactive the click sends nothing, yet the next pickup still advances from 0 to 1.
  click(puSel);
  EXPECT_TRUE(controller.commands.empty());
  EXPECT_EQ(bar->getNextPickup(), 1);
}

TEST_F(SignalBarTest, InputSourceIsSentForTheButtonThatComesOn) {
  controller.answer(cmd::getInputSource, 0);
  bar->loadFromController();
  controller.clearRecords();
  click(child(*bar, "inputSourceStereo"));
  click(child(*bar, "inputSourceR"));
  // The buttons act as a group: stereo sends 2 and R sends 1, after which only R stays on.
  EXPECT_EQ(values(cmd::setInputSource), (std::vector<int>{2, 1}));
  EXPECT_FALSE(child(*bar, "inputSourceL").getToggleState());
  EXPECT_FALSE(child(*bar, "inputSourceStereo").getToggleState());
  // The stored patch does not own the input source.
  bar->setInactive(1);
  click(child(*bar, "inputSourceL"));
  EXPECT_EQ(values(cmd::setInputSource), (std::vector<int>{2, 1, 0}));
}

TEST_F(SignalBarTest, FoldButtonsWalkTheThreeLayouts) {
  auto& foldS = child(*bar, "foldButtonS");
  auto& foldV = child(*bar, "foldButtonV");
  // S goes from full to narrow (1), V from narrow to minimal (2), and S from minimal back to full
  // (0). Each change posts one layoutChg message whose first field is the new layout.
  click(foldS);
  EXPECT_TRUE(foldS.getToggleState());
  click(foldV);
  EXPECT_TRUE(foldS.getToggleState());
  EXPECT_TRUE(foldV.getToggleState());
  click(foldS);
  ASSERT_EQ(controller.messages.size(), 3u);
  for (const auto& message : controller.messages) EXPECT_EQ(message.id, InstContMesId::layoutChg);
  EXPECT_EQ(controller.messages[0].first, 1);
  EXPECT_EQ(controller.messages[1].first, 2);
  EXPECT_EQ(controller.messages[2].first, 0);
  EXPECT_FALSE(foldS.getToggleState());
  EXPECT_FALSE(foldV.getToggleState());
  EXPECT_EQ(bar->getLayoutState(), SectionSignal::full);

  // Straight from the full layout to the minimal one lights both.
  click(foldV);
  EXPECT_EQ(controller.messages.back().first, 2);
  EXPECT_TRUE(foldS.getToggleState());
  EXPECT_TRUE(foldV.getToggleState());
}

TEST_F(SignalBarTest, PatchDisplayShowsProgramAndName) {
  controller.answer(cmd::getCurrentProgram, 7);
  controller.answer(cmd::getPickupSelect, 2);
  controller.answer(cmd::getPatchLevel, 33);
  controller.answer(cmd::getMasterLevel, 44);
  controller.answer(cmd::getPatchName, [](int, int, void* data) {
    *static_cast<juce::String*>(data) = "Clean";
    return cmd::kSuccess;
  });
  bar->loadFromController();
  auto& name = child<juce::Label>(*bar, "patchName");
  // The program number is padded to three digits before the name.
  EXPECT_EQ(name.getText(), "007: Clean");
  // A scripted pickup of 2 makes the next pickup wrap to 0.
  EXPECT_EQ(bar->getNextPickup(), 0);
  EXPECT_EQ(bar->getPatchLevelKnob()->getValue(), 33);
  EXPECT_EQ(bar->getMasterLevelKnob()->getValue(), 44);

  // Without a name the full load shows nothing, the patch refresh the number.
  controller.answer(cmd::getPatchName, 0);
  bar->loadFromController();
  EXPECT_EQ(name.getText(), "");
  // A full load with no name leaves the label empty, while the patch refresh still writes the
  // padded number and separator.
  bar->updatePatchDisplay();
  EXPECT_EQ(name.getText(), "007: ");
}

TEST_F(SignalBarTest, MissingKnobsLeaveTheBarWorking) {
  ScriptedController bare;
  SectionSignal empty(bare);
  EXPECT_EQ(empty.getPatchLevelKnob(), nullptr);
  empty.loadFromController();
  // The gestures land on the knob's position even though no knob exists, and they must send
  // nothing rather than fail.
  empty.mouseDown(mouseAt(empty, kPatchKnob));
  empty.mouseDrag(mouseAt(empty, kPatchKnob.translated(0, -10)));
  empty.mouseUp(mouseAt(empty, kPatchKnob));
  EXPECT_TRUE(bare.commandsNumbered(cmd::setPatchLevel).empty());
}

TEST(SignalBarInEditor, FoldButtonsResizeTheEditorAndPitchesReachTheTuner) {
  yelt::test::FakeProcessorTimes times;
  yelt::test::StubProcessor processor;
  ScriptedController controller;
  TunerLib tunerLib;
  controller.answer(cmd::getTunerLib, [&tunerLib](int, int, void* data) {
    *static_cast<TunerLib**>(data) = &tunerLib;
    return cmd::kSuccess;
  });
  GuiMain editor(yelt::test::editorInstance(processor, controller));
  juce::Component& bar = *editor.getSignal();
  auto& foldS = child(bar, "foldButtonS");
  auto& foldV = child(bar, "foldButtonV");
  // Narrow layout gives a 624-pixel width, minimal 599 by 47 with the bar moved into the minimal
  // layout component, and full 944 by 672.
  click(foldS);
  EXPECT_EQ(editor.getBounds().getWidth(), 624);
  EXPECT_EQ(editor.getCurrentLayout(), editor.getLayout(GuiMain::layoutNarrow));
  click(foldV);
  EXPECT_EQ(editor.getWidth(), 599);
  EXPECT_EQ(editor.getHeight(), 47);
  EXPECT_EQ(bar.getParentComponent(), editor.getLayout(GuiMain::layoutMin));
  click(foldS);
  EXPECT_EQ(editor.getWidth(), 944);
  EXPECT_EQ(editor.getHeight(), 672);
  EXPECT_FALSE(foldS.getToggleState());
  EXPECT_FALSE(foldV.getToggleState());

  editor.showTunerPitch(440.0f);
  // A 440 Hz pitch passed to the editor reaches the tuner, which reports note 0.
  EXPECT_EQ(static_cast<SectionTuner*>(editor.getTuner())->getNote(), 0);
}

TEST(SignalBarInEditor, PointerOverAKnobShowsThePointingHand) {
  yelt::test::FakeProcessorTimes times;
  yelt::test::StubProcessor processor;
  ScriptedController controller;
  controller.answer(cmd::getPatchLevelKnob, [](int, int, void* data) {
    *static_cast<Knob**>(data) = levelKnob(10);
    return cmd::kSuccess;
  });
  GuiMain editor(yelt::test::editorInstance(processor, controller));
  yelt::test::FakePointer pointer;
  juce::Component& bar = *editor.getSignal();
  const YCursors& cursors = *YLazySingleton<YCursors>::getInstance();
  // The fake pointer is moved before the synthetic move event, so the bar sees the pointer where
  // the event says it is. Hovering the knob sets cursor 4 and fetches the level text once;
  // hovering elsewhere sets cursor 0.
  pointer.moveTo(bar, kPatchKnob);
  bar.mouseMove(mouseAt(bar, kPatchKnob));
  EXPECT_EQ(bar.getMouseCursor(), cursors.getCursor(4));
  EXPECT_EQ(controller.commandsNumbered(cmd::getPatchLevelText).size(), 1u);
  pointer.moveTo(bar, {300, 40});
  bar.mouseMove(mouseAt(bar, {300, 40}));
  EXPECT_EQ(bar.getMouseCursor(), cursors.getCursor(0));
  // The cursor singleton is deleted so later tests do not share its state.
  YLazySingleton<YCursors>::deleteInstance();
}

// The pixels of an area that differ from the composed picture by more than
// 8 in a channel, masks left out.
int differingPixels(const juce::Image& drawn, const yelt::test::ReferencePicture& expected, juce::Rectangle<int> area) {
  // Scans only the given area row by row. Masked pixels are skipped, and only a difference
  // strictly above 8 counts.
  int differing = 0;
  for (int y = area.getY(); y < area.getBottom(); ++y)
    for (int x = area.getX(); x < area.getRight(); ++x)
      if (!expected.isMasked(x, y) &&
          yelt::test::colourDifference(yelt::test::pixel(drawn, x, y), yelt::test::pixel(expected.image(), x, y)) > 8)
        ++differing;
  return differing;
}

TEST(SignalBarInEditor, DrawsItsArtworkInEveryLayout) {
  yelt::test::FakeProcessorTimes times;
  yelt::test::StubProcessor processor;
  ScriptedController controller;
  // Scripting pickup 1 and the stereo source means the lit buttons are drawn too.
  controller.answer(cmd::getPickupSelect, 1);
  controller.answer(cmd::getInputSource, 2);
  GuiMain editor(yelt::test::editorInstance(processor, controller));
  for (int layout : {GuiMain::layoutAll, GuiMain::layoutNarrow, GuiMain::layoutMin}) {
    editor.setLayout(layout);
    // Only the signal bar's bounds are compared in each layout, so the rest of the editor may
    // differ.
    const juce::Image drawn = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(differingPixels(drawn, yelt::test::composedLayout(editor), editor.getSignal()->getBounds()), 0)
        << "layout " << layout;
  }
}

TEST(CPUMeter, FirstTickShowsAThirdOfTheFirstLoad) {
  yelt::test::FakeProcessorTimes times;
  ScriptedController controller;
  CPUMeter meter(controller);
  EXPECT_EQ(meter.getText(), "0%");
  EXPECT_EQ(meter.barWidth(), 0);
  // 60 of 100 units gives a load of 60%; the first tick shows a third of it, 20%. The bar then
  // gets 0.2 of 27 columns, 5.4, cut down to 5.
  times.advance(60, 40);
  meter.timerCallback();
  EXPECT_EQ(meter.getText(), "20%");
  EXPECT_EQ(meter.barWidth(), 5);  // 0.2 of the 27 columns
  times.advance(90, 10);
  meter.timerCallback();
  EXPECT_EQ(meter.getText(), "50%");
  // At 50% the bar is 13.5 columns, cut down to 13.
  EXPECT_EQ(meter.barWidth(), 13);
}

TEST(CPUMeter, TwoMetersShareThePreviousSample) {
  yelt::test::FakeProcessorTimes times;
  ScriptedController controller;
  auto first = std::make_unique<CPUMeter>(controller);
  CPUMeter second(controller);
  // 30 of 100 units is 30%, shown as a third, 10%.
  times.advance(30, 70);
  first->timerCallback();
  EXPECT_EQ(first->getText(), "10%");
  times.advance(75, 25);
  // The second meter measures 75 of 100 units, 75%, since the shared previous sample and shows a
  // third of it, 25%.
  second.timerCallback();  // the interval since the first meter's sample
  EXPECT_EQ(second.getText(), "25%");
  // Closing one editor leaves the other's meter working.
  first.reset();
  times.advance(75, 25);
  second.timerCallback();
  EXPECT_EQ(second.getText(), "50%");
}

}  // namespace
