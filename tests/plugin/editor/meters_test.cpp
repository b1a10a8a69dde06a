// The VU section and the level meters against the scripted controller: the
// needle's angle and its steps, the section's readings and its buttons read
// back from the controller, the bars' widths, clip lamps and decay.
#include <gtest/gtest.h>

#include <cmath>

#include "plugin/editor/LvMeter.h"
#include "plugin/editor/SectionVU.h"
#include "plugin/editor/EditorArtwork.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/pixel_probes.h"
#include "tests/support/scripted_controller.h"
#include "tests/support/synthetic_mouse.h"

namespace {

using yelt::test::ScriptedController;

// Converts the radians that levelToAngle returns into the degrees the cases below are written in.
double degrees(double radians) { return radians * 180.0 / juce::MathConstants<double>::pi; }
// The linear level of a reading on the meter's dB scale (0 dB at -3.99 dBFS).
double meterLevel(double dB) { return 0.631523313218192 * std::pow(10.0, dB / 20.0); }

// The cases follow one scale: 129 degrees at the floor, 76 at 0 dB, linear in dB between them,
// then 25 degrees per 4 dB up to the 51-degree stop. With floor -20, -10 dB is halfway: (129 + 76)
// / 2 = 102.5. With floor -40, -20 dB is also halfway. Full scale 1.0 is about 3.99 dB over 0 dB,
// so it lands near 51.05, just short of the stop.
TEST(VUMeter, TheNeedleSitsOnTheScaleBetweenItsStops) {
  const struct {
    double floor, level, degrees;
  } cases[] = {
      {-20, 0.0, 129},                 // log of 0: the left stop
      {-20, meterLevel(-20), 129},     // the floor
      {-20, meterLevel(-30), 129},     // below it
      {-20, meterLevel(-10), 102.5},   // halfway to 0 dB
      {-40, meterLevel(-20), 102.5},
      {-40, meterLevel(-40), 129},
      {-20, 0.6315, 76.0},             // just under 0 dB
      {-20, meterLevel(0), 76},
      {-20, meterLevel(4), 51},        // 25 degrees per 4 dB: the right stop
      {-20, 1.0, 76 - 25 * 20 * std::log10(1.0 / 0.631523313218192) / 4},
      {-20, meterLevel(8), 51},
      {0, meterLevel(-1), 129},        // a floor of 0 ends at the left stop
  };
  // One meter serves every case, so setFloor must take effect on an existing meter.
  VUMeter meter;
  for (const auto& c : cases) {
    meter.setFloor(c.floor);
    EXPECT_NEAR(degrees(meter.levelToAngle(c.level)), c.degrees, 0.01) << "floor " << c.floor << " level " << c.level;
  }
}

// The displayed value moves toward the target by at most 0.025 per step and lands exactly on it
// once it is that close. For example, 0.5 to 0.53 goes 0.525, then 0.53. An extra step at the
// target leaves it there.
TEST(VUMeter, TheNeedleFollowsAtMostOneStepAReading) {
  const struct {
    double from, target;
    std::vector<double> steps;
  } cases[] = {
      {0.0, 0.1, {0.025, 0.05, 0.075, 0.1, 0.1}},
      {0.0, 0.02, {0.02}},
      {0.1, 0.0, {0.075, 0.05, 0.025, 0.0}},
      {0.99, 1.0, {1.0}},
      {0.5, 0.53, {0.525, 0.53}},
  };
  for (const auto& c : cases) {
    VUMeter meter;
    meter.setTarget(c.from);
    // 100 steps are more than enough to settle from 0 at 0.025 per step, because 40 steps already
    // cover the whole 0 to 1 range.
    for (int i = 0; i < 100; ++i) meter.stepNeedle();
    ASSERT_DOUBLE_EQ(meter.getDisplayed(), c.from);
    meter.setTarget(c.target);
    for (double expected : c.steps) {
      meter.stepNeedle();
      EXPECT_NEAR(meter.getDisplayed(), expected, 1e-12) << c.from << " -> " << c.target;
    }
  }
}

// The controller's modes as the commands leave them.
struct Modes {
  // The answers echo the set commands. setBypassMode stores its argument where getBypassMode reads
  // it, and selectStoredPatch does the same for isStoredPatchCurrent, so the buttons show what a
  // real controller would read back.
  explicit Modes(ScriptedController& controller) {
    controller.answer(InstCommand::getMeterFloor, -40);
    controller.answer(InstCommand::getBypassMode, [this](int, int, void*) { return mode; });
    // The comma expression stores the mode first and then answers kSuccess.
    controller.answer(InstCommand::setBypassMode, [this](int a, int, void*) { return mode = a, InstCommand::kSuccess; });
    controller.answer(InstCommand::isStoredPatchCurrent, [this](int, int, void*) { return stored; });
    controller.answer(InstCommand::selectStoredPatch, [this](int a, int, void*) { return stored = a, InstCommand::kSuccess; });
  }
  int mode = 0, stored = 0;
};

TEST(SectionVU, ReadsTheFloorAndMovesTheNeedleOnlyOnNewReadings) {
  ScriptedController controller;
  controller.answer(InstCommand::getMeterFloor, -40);
  // Channel 0's scripted readings, in order: 0.5 is a new reading, -1 is the tick the test treats
  // as no new block, and 3.0 shows as a target of 1.0. A fourth tick finds nothing written.
  controller.readings(InstCommand::readVuLevel, 0, {0.5f, -1.0f, 3.0f});
  SectionVU section(controller);
  VUMeter& meter = *section.getMeter();
  EXPECT_EQ(meter.getFloor(), -40);
  section.timerCallback();
  EXPECT_DOUBLE_EQ(meter.getTarget(), 0.5);
  // One needle step per new reading: from 0 toward 0.5, that is 0.025.
  EXPECT_DOUBLE_EQ(meter.getDisplayed(), 0.025);
  section.timerCallback();  // no new block
  EXPECT_DOUBLE_EQ(meter.getDisplayed(), 0.025);
  section.timerCallback();
  EXPECT_DOUBLE_EQ(meter.getTarget(), 1.0);
  // The no-block tick did not step the needle, so the second reading brings it only to 0.05.
  EXPECT_DOUBLE_EQ(meter.getDisplayed(), 0.05);
  section.timerCallback();  // the command wrote nothing: no reading
  EXPECT_DOUBLE_EQ(meter.getDisplayed(), 0.05);
  EXPECT_EQ(section.getMeter()->getBounds(), juce::Rectangle<int>(0, 0, 144, 153));
}

// Bypass and mute both read the single bypass mode (1 and 2, with 0 for neither), so turning one
// on turns the other off. The stored-patch button is separate and keeps its state through mode
// changes.
TEST(SectionVU, TheButtonsSendTheirModeAndShowWhatTheControllerReadsBack) {
  ScriptedController controller;
  Modes modes(controller);
  SectionVU section(controller);
  auto& bypass = *section.getBypass();
  auto& mute = *section.getMute();
  auto& stored = *section.getStored();
  EXPECT_EQ(bypass.getName(), "QOV_VU_BYPASS");
  EXPECT_EQ(bypass.getBounds(), juce::Rectangle<int>(5, 148, 74, 28));
  EXPECT_EQ(mute.getBounds(), juce::Rectangle<int>(74, 148, 74, 28));
  EXPECT_EQ(stored.getBounds(), juce::Rectangle<int>(6, 172, 137, 28));

  const struct {
    juce::DrawableButton* clicked;
    int command, a;
    bool bypassOn, muteOn, storedOn;
  } clicks[] = {
      {&mute, InstCommand::setBypassMode, 2, false, true, false},
      {&bypass, InstCommand::setBypassMode, 1, true, false, false},  // bypass while mute
      {&bypass, InstCommand::setBypassMode, 0, false, false, false},
      {&stored, InstCommand::selectStoredPatch, 1, false, false, true},
      {&mute, InstCommand::setBypassMode, 2, false, true, true},
      {&stored, InstCommand::selectStoredPatch, 0, false, true, false},
  };
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.clicked->getName());
    // Clearing the records lets each row see only the commands its own click sent.
    controller.clearRecords();
    section.buttonClicked(c.clicked);
    ASSERT_FALSE(controller.commands.empty());
    EXPECT_EQ(controller.commands[0].number, c.command);
    EXPECT_EQ(controller.commands[0].a, c.a);
    EXPECT_EQ(controller.commands[0].b, 0);  // no refresh message
    EXPECT_TRUE(controller.messages.empty());
    EXPECT_EQ(bypass.getToggleState(), c.bypassOn);
    EXPECT_EQ(mute.getToggleState(), c.muteOn);
    EXPECT_EQ(stored.getToggleState(), c.storedOn);
  }

  // Made current from elsewhere: the refresh lights the button.
  modes.stored = 1;
  // The refresh reads the stored flag back even though no button was clicked.
  section.refreshFromController();
  EXPECT_TRUE(stored.getToggleState());
}

// In effect, the width is twice the number of steps at or below the level. Steps[0] itself gives
// 2, while a hair below it gives 0. Full scale reaches all 32 steps, giving 64, and anything above
// caps there. 0.5 is -6.02 dB, so 25 steps lie at or below it and the width is 50.
TEST(LvMeter, TheBarIsTwiceTheIndexOfTheFirstStepAboveTheLevel) {
  const struct {
    float level;
    int width;
  } cases[] = {
      {0.0f, 0},
      {LevelMeterSteps[0], 2},
      {std::nextafter(LevelMeterSteps[0], 0.0f), 0},
      {0.5f, 2 * 25},  // -6.02 dB: the -6 dB step is above
      {0.99f, 62},
      {1.0f, 64},
      {1.5f, 64},
  };
  for (const auto& c : cases) EXPECT_EQ(LvMeter::levelToBarWidth(c.level), c.width) << c.level;
  EXPECT_FLOAT_EQ(LevelMeterSteps[31], 1.0f);
  EXPECT_NEAR(LevelMeterSteps[15], std::pow(10.0, -18 / 20.0), 1e-7);
  EXPECT_NEAR(LevelMeterSteps[16], std::pow(10.0, -16 / 20.0), 1e-7);
}

TEST(LvMeter, ReadsItsOwnLevelsAndDecaysToExactlyZeroWithoutReadings) {
  for (int kind : {LvMeter::input, LvMeter::output}) {
    ScriptedController controller;
    const int command = kind == LvMeter::input ? InstCommand::readInputLevel : InstCommand::readOutputLevel;
    controller.readings(command, 0, {0.5f});
    controller.readings(command, 1, {2.0f});
    LvMeter meter(controller, kind);
    meter.timerCallback();
    // Each tick sends one read command per channel, with the channel in a.
    ASSERT_EQ(controller.commands.size(), 2u);
    EXPECT_EQ(controller.commands[0].number, command);
    EXPECT_EQ(controller.commands[0].a, 0);
    EXPECT_EQ(controller.commands[1].a, 1);
    EXPECT_EQ(meter.getLeft(), 0.5f);
    EXPECT_EQ(meter.getRight(), 1.0f);
    EXPECT_FALSE(meter.isClipLeft());
    EXPECT_TRUE(meter.isClipRight());

    float expected = 0.5f;
    int ticks = 0;
    // With no new readings, each tick multiplies the level by 0.8 and snaps it to zero below
    // 0.0002. The float arithmetic mirrors the meter's, so exact equality holds. For example, 0.5
    // × 0.8^35 ≈ 0.000203 stays, and tick 36 reaches 0.
    while (expected != 0.0f) {
      meter.timerCallback();
      expected *= 0.8f;
      if (expected < 0.0002f) expected = 0.0f;
      ++ticks;
      ASSERT_EQ(meter.getLeft(), expected) << "tick " << ticks;
    }
    EXPECT_EQ(ticks, 36);  // 0.5 * 0.8^35 is still above 0.0002
    EXPECT_GT(meter.getRight(), 0.0f);
    for (; meter.getRight() != 0.0f && ticks < 100; ++ticks) meter.timerCallback();
    // From 1.0: 0.8^38 ≈ 0.000208 stays and 0.8^39 drops below the cut, so the level reaches zero
    // on tick 39. The clip lamp stays lit after the decay.
    EXPECT_EQ(ticks, 39);  // from full scale
    EXPECT_TRUE(meter.isClipRight());
  }
}

TEST(LvMeter, DrawsTheBarsAndClipLampsAndAClickOnItClearsTheLamps) {
  ScriptedController controller;
  controller.readings(InstCommand::readInputLevel, 0, {1.0f});
  controller.readings(InstCommand::readInputLevel, 1, {0.99f});
  LvMeter meter(controller, LvMeter::input);
  meter.setBounds(0, 0, 70, 10);
  meter.timerCallback();
  const auto back = EditorArtwork::image("lvmeter_back.png"), bar = EditorArtwork::image("lvmeter_bar.png");
  // A left reading of 1.0 gives a 64-pixel bar in row 1, and 0.99 gives a 62-pixel bar in row 7.
  // Only the reading of 1.0 lights a clip lamp.
  const auto drawn = meter.createComponentSnapshot(meter.getLocalBounds(), true, 1.0f);
  using yelt::test::pixel;
  for (int x : {10, 61, 62, 64, 65}) EXPECT_EQ(pixel(drawn, x, 1), pixel(bar, x, 1)) << x;
  EXPECT_EQ(pixel(drawn, 61, 7), pixel(bar, 61, 1));
  EXPECT_EQ(pixel(drawn, 62, 7), pixel(back, 62, 1));
  EXPECT_TRUE(meter.isClipLeft());
  EXPECT_FALSE(meter.isClipRight());

  // A press outside the meter followed by a release on it clears nothing.
  const juce::Point<float> on(20, 5), off(75, 5);
  // The third argument is where the press began. A press at x 75, outside the 70-wide meter,
  // followed by a release inside clears nothing. A press and release both at (20, 5) clear the
  // lamps.
  meter.mouseDown(yelt::test::mouseEventAt(off, {}, off, &meter));
  meter.mouseUp(yelt::test::mouseEventAt(on, {}, off, &meter));
  EXPECT_TRUE(meter.isClipLeft());
  meter.mouseDown(yelt::test::mouseEventAt(on, {}, on, &meter));
  meter.mouseUp(yelt::test::mouseEventAt(on, {}, on, &meter));
  EXPECT_FALSE(meter.isClipLeft());
}

}  // namespace
