// The signal bar's value tooltip as a real window: shown beside the pointer
// while it rests on a knob, following the knob it is over, hidden when the
// pointer leaves the knobs or a drag ends off the knob.
#include <gtest/gtest.h>

#include "plugin/core/controller/InstCommandDispatcher.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/hub/QOVToolTip.h"
#include "plugin/editor/SectionSignal.h"
#include "tests/plugin/editor/level_knob.h"
#include "tests/plugin/editor/section_gestures.h"
#include "tests/plugin/juce_environment.h"
#include "tests/plugin/plugin_fixture.h"
#include "tests/support/scripted_controller.h"

namespace {

using sectiontest::kMasterKnob;
using sectiontest::kPatchKnob;
using sectiontest::mouseAt;
namespace cmd = InstCommand;

void answerText(yelt::test::ScriptedController& controller, int command, const char* text) {
  controller.answer(command, [text](int, int, void* data) {
    *static_cast<juce::String*>(data) = text;
    return cmd::kSuccess;
  });
}

TEST(SignalBarToolTip, FollowsThePointerOverTheKnobs) {
  yelt::test::FakeProcessorTimes times;
  yelt::test::ScriptedController controller;
  controller.answer(cmd::getPatchLevelKnob, [](int, int, void* data) {
    *static_cast<Knob**>(data) = sectiontest::levelKnob(10);
    return cmd::kSuccess;
  });
  controller.answer(cmd::getMasterLevelKnob, [](int, int, void* data) {
    *static_cast<Knob**>(data) = sectiontest::levelKnob(70);
    return cmd::kSuccess;
  });
  answerText(controller, cmd::getPatchLevelText, "-6.0 dB");
  answerText(controller, cmd::getMasterLevelText, "0.0 dB");
  QOVToolTip& tip = *YLazySingleton<QOVToolTip>::getInstance();
  {
    SectionSignal bar(controller);
    bar.setBounds(0, 0, 599, 46);

    bar.mouseMove(mouseAt(bar, kPatchKnob));
    EXPECT_TRUE(tip.isVisible());
    EXPECT_TRUE(tip.isOnDesktop());
    EXPECT_EQ(tip.getText(), "-6.0 dB");
    EXPECT_EQ(tip.getPosition(), kPatchKnob + juce::Point<int>(24, 24));
    // Resting on the knob does not move it.
    bar.mouseMove(mouseAt(bar, kPatchKnob.translated(3, 3)));
    EXPECT_EQ(tip.getPosition(), kPatchKnob + juce::Point<int>(24, 24));

    bar.mouseMove(mouseAt(bar, {300, 40}));
    EXPECT_FALSE(tip.isVisible());
    bar.mouseMove(mouseAt(bar, kMasterKnob));
    EXPECT_TRUE(tip.isVisible());
    EXPECT_EQ(tip.getText(), "0.0 dB");
    EXPECT_EQ(tip.getPosition(), kMasterKnob + juce::Point<int>(24, 24));
    bar.mouseExit(mouseAt(bar, {590, 40}));
    EXPECT_FALSE(tip.isVisible());

    // A drag keeps the tip up while the pointer runs off the knob, and ends
    // it when released there.
    bar.mouseMove(mouseAt(bar, kPatchKnob));
    bar.mouseDown(mouseAt(bar, kPatchKnob));
    bar.mouseDrag(mouseAt(bar, kPatchKnob.translated(0, -60)));
    EXPECT_TRUE(tip.isVisible());
    bar.mouseUp(mouseAt(bar, kPatchKnob.translated(0, -60)));
    EXPECT_FALSE(tip.isVisible());
    // Released on the knob, it stays.
    bar.mouseMove(mouseAt(bar, kPatchKnob));
    bar.mouseDown(mouseAt(bar, kPatchKnob));
    bar.mouseUp(mouseAt(bar, kPatchKnob));
    EXPECT_TRUE(tip.isVisible());
  }
  YLazySingleton<QOVToolTip>::deleteInstance();
}

}  // namespace
