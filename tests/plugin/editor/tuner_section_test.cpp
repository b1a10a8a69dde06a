/*
 * Drives SectionTuner against a real TunerLib, which the scripted controller hands out through its
 * getTunerLib answer. The section's clock reads the fixture's nowMs, so the three-second timeout
 * is stepped by hand instead of waited for. Results are read back through getNote, getString and
 * getLamps. Drawing is checked by matching artwork pixels at fixed spots in snapshots, and buttons
 * are found by component name and clicked. The last test gives the section a controller that
 * answers nothing.
 */
#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "plugin/core/controller/InstCommandDispatcher.h"
#include "plugin/core/graph/TunerLib.h"
#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/SectionTuner.h"
#include "tests/plugin/editor/section_gestures.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/pixel_probes.h"
#include "tests/support/scripted_controller.h"

namespace {

using sectiontest::child;
using sectiontest::click;
using yelt::test::ScriptedController;

// A pitch `cents` above A4 at 440 Hz.
float pitch(double cents, double reference = 440.0) {
  // This is reference times two to the power cents/1200. For example, 25 cents gives 440 ×
  // 2^(25/1200) ≈ 446.4 Hz.
  return static_cast<float>(reference * std::pow(2.0, cents / 1200.0));
}

class TunerTest : public ::testing::Test {
protected:
  TunerTest() {
    // The answer points the section at the fixture's own tunerLib. Reference pitch and flat mode
    // set by the test are therefore seen by the section, and button clicks on the section can be
    // checked on tunerLib.
    controller.answer(InstCommand::getTunerLib, [this](int, int, void* data) {
      *static_cast<TunerLib**>(data) = &tunerLib;
      return InstCommand::kSuccess;
    });
  }
  std::unique_ptr<SectionTuner> make() {
    // The lambda captures this and reads nowMs on every call, so raising nowMs later moves the
    // section's clock.
    auto section = std::make_unique<SectionTuner>(controller, [this] { return nowMs; });
    section->setSize(334, 406);
    return section;
  }
  // The probe colour of a picture at a place on the page.
  static bool shows(const juce::Image& page, const char* name, juce::Point<int> at) {
    // Every fully opaque pixel of the named picture must lie within 8 of the page pixel at the
    // same offset from at. Pixels that are not fully opaque are skipped, so the background around
    // a shape does not decide the match.
    const juce::Image picture = EditorArtwork::image(name);
    for (int y = 0; y < picture.getHeight(); ++y)
      for (int x = 0; x < picture.getWidth(); ++x)
        if (yelt::test::pixel(picture, x, y).getAlpha() == 255 &&
            yelt::test::colourDifference(yelt::test::pixel(picture, x, y), yelt::test::pixel(page, at.x + x, at.y + y)) > 8)
          return false;
    return true;
  }
  static juce::Image snapshot(SectionTuner& section) { return section.createComponentSnapshot(section.getLocalBounds()); }

  TunerLib tunerLib;
  ScriptedController controller;
  juce::uint32 nowMs = 1000;
};

TEST_F(TunerTest, ChromaticNotesAndLampsAgainstTheReference) {
  struct Case {
    float reference, hz;
    int note, lamp;
  };
  // Cents come from 1200·log2(hz/reference). 445 against 440 is +19.6, four 5-cent lamps right of
  // 10, so lamp 14. 435 is −19.8, so lamp 6.
  const Case cases[] = {
      {440.0f, 440.0f, 0, 10},        // A, in tune
      {440.0f, 445.0f, 0, 14},        // +19.6 cents
      {440.0f, 435.0f, 0, 6},         // -19.8 cents
      {440.0f, 466.16f, 1, 10},       // A#
      {440.0f, 82.41f, 7, 10},        // E2
      {445.0f, 445.0f, 0, 10},
      {445.0f, 440.0f, 0, 6},         // -19.6 cents against 445
      {445.0f, 471.46f, 1, 10},       // A# against 445
  };
  for (const Case& c : cases) {
    // The reference is set before make, so each new section works against that case's reference.
    tunerLib.setReferencePitch(c.reference);
    auto tuner = make();
    tuner->setFreq(c.hz);
    EXPECT_EQ(tuner->getNote(), c.note) << c.reference << " " << c.hz;
    EXPECT_EQ(tuner->getLamps().getSegment(), c.lamp) << c.reference << " " << c.hz;
  }
}

TEST_F(TunerTest, PitchShowsItsNoteArrowsAndLamps) {
  auto tuner = make();
  juce::Image page = snapshot(*tuner);
  // Before any pitch, the no-note picture is shown and both arrows are off.
  EXPECT_TRUE(shows(page, "tuner_no_note.png", {153, 121}));
  EXPECT_TRUE(shows(page, "tuner_flat_off.png", {96, 124}));
  EXPECT_TRUE(shows(page, "tuner_sharp_off.png", {225, 124}));

  // An in-tune 440 Hz lights both arrows and the centre lamp.
  tuner->setFreq(440.0f);
  page = snapshot(*tuner);
  EXPECT_FALSE(shows(page, "tuner_no_note.png", {153, 121}));
  EXPECT_FALSE(shows(page, "tuner_flat_off.png", {96, 124}));
  EXPECT_TRUE(shows(page, "tuner_note_00.png", {153, 121}));
  EXPECT_TRUE(shows(page, "tuner_flat_on.png", {96, 124}));
  EXPECT_TRUE(shows(page, "tuner_sharp_on.png", {225, 124}));
  EXPECT_TRUE(shows(page, "tuner_lamp_centre.png", {160, 60}));

  // 445 Hz is sharp, so only the sharp arrow stays lit.
  tuner->setFreq(445.0f);
  page = snapshot(*tuner);
  EXPECT_TRUE(shows(page, "tuner_flat_off.png", {96, 124}));
  EXPECT_TRUE(shows(page, "tuner_sharp_on.png", {225, 124}));
}

TEST_F(TunerTest, StringModesShowTheStringBeingTuned) {
  auto tuner = make();
  click(child(*tuner, "modeDown"));  // the next mode: Guitar
  ASSERT_EQ(tuner->getMode().getName(), "Guitar");
  tunerLib.setFlatMode(1);
  // Flat mode 1 lowers the strings a semitone, so 77.78 Hz (D#2) is read as string 5 in tune,
  // centre lamp 10.
  tuner->setFreq(77.78f);  // D#2, a half step down: the low E string in tune
  EXPECT_EQ(tuner->getString(), 5);
  EXPECT_EQ(tuner->getLamps().getSegment(), 10);
  EXPECT_TRUE(shows(snapshot(*tuner), "tuner_string_05.png", {153, 121}));
}

TEST_F(TunerTest, NoPitchBelowFifteenHertzOrWithoutANumber) {
  auto tuner = make();
  // Each bad value follows a good 440 Hz, so it has to clear a shown note and bring the lamp back
  // to 10. 15 Hz itself already counts as no pitch.
  for (float bad : {15.0f, 0.0f, -440.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    tuner->setFreq(440.0f);
    ASSERT_EQ(tuner->getNote(), 0);
    tuner->setFreq(bad);
    EXPECT_EQ(tuner->getNote(), SectionTuner::kNoNote) << bad;
    EXPECT_EQ(tuner->getLamps().getSegment(), 10) << bad;
  }
}

TEST_F(TunerTest, LitLampGlidesToANearTargetAndJumpsToAFarOne) {
  auto tuner = make();
  tuner->setFreq(pitch(0.0));
  // 25 cents means lamp 15, five lamps from 10, so the lamp glides. setFreq takes the first step
  // to 11, and four timer ticks reach 15.
  tuner->setFreq(pitch(25.0));  // lamp 15: five lamps on
  EXPECT_EQ(tuner->getLamps().brightness(11), 4);
  EXPECT_EQ(tuner->getLamps().brightness(15), 0);
  for (int tick = 0; tick < 4; ++tick) tuner->timerCallback();
  EXPECT_EQ(tuner->getLamps().brightness(15), 4);
  // The trail behind the glide fades over four ticks.
  EXPECT_EQ(tuner->getLamps().brightness(10), 0);
  EXPECT_EQ(tuner->getLamps().brightness(11), 0);
  EXPECT_EQ(tuner->getLamps().brightness(12), 1);
  EXPECT_EQ(tuner->getLamps().brightness(14), 3);

  // −5 cents means lamp 9, six lamps from 15, so the lamp jumps. Lamps 14 and 15 carry on fading
  // where they were.
  tuner->setFreq(pitch(-5.0));  // lamp 9: six lamps off
  EXPECT_EQ(tuner->getLamps().brightness(9), 4);
  EXPECT_EQ(tuner->getLamps().brightness(14), 2);  // fading, not lit on the way
  EXPECT_EQ(tuner->getLamps().brightness(15), 3);
}

TEST_F(TunerTest, DisplayGoesBackToNoPitchThreeSecondsAfterTheLastPitch) {
  auto tuner = make();
  tuner->setFreq(440.0f);
  EXPECT_TRUE(tuner->isTimerRunning());
  nowMs += 2000;
  tuner->setFreq(441.0f);
  // The last pitch was at 3000 ms, so at 6000 ms, exactly three seconds later, the note still
  // shows. One more millisecond clears it and stops the timer. The timeout counts from the latest
  // pitch and needs more than 3000 ms.
  nowMs += 3000;
  tuner->timerCallback();
  EXPECT_EQ(tuner->getNote(), 0);
  EXPECT_TRUE(tuner->isTimerRunning());
  nowMs += 1;
  tuner->timerCallback();
  EXPECT_EQ(tuner->getNote(), SectionTuner::kNoNote);
  EXPECT_FALSE(tuner->isTimerRunning());
  const juce::Image page = snapshot(*tuner);
  EXPECT_TRUE(shows(page, "tuner_no_note.png", {153, 121}));
  EXPECT_TRUE(shows(page, "tuner_sharp_off.png", {225, 124}));
}

TEST_F(TunerTest, ModeButtonsWalkTheRing) {
  auto tuner = make();
  // From Chromatic, modeUp wraps back to DADGAD, the ring's last mode. Two modeDown clicks from
  // there pass Chromatic and land on Guitar.
  click(child(*tuner, "modeUp"));
  EXPECT_EQ(tuner->getMode().getName(), "DADGAD");
  click(child(*tuner, "modeDown"));
  click(child(*tuner, "modeDown"));
  EXPECT_EQ(tuner->getMode().getName(), "Guitar");
}

TEST_F(TunerTest, ReferencePitchStaysWithin435And445) {
  auto tuner = make();
  auto& up = child(*tuner, "pitchUp");
  auto& down = child(*tuner, "pitchDown");
  // Each click moves the reference by 1 Hz, held within 435 to 445 at both ends.
  click(up);
  EXPECT_EQ(tunerLib.getReferencePitch(), 441.0f);
  tunerLib.setReferencePitch(445.0f);
  click(up);
  EXPECT_EQ(tunerLib.getReferencePitch(), 445.0f);
  tunerLib.setReferencePitch(435.0f);
  click(down);
  EXPECT_EQ(tunerLib.getReferencePitch(), 435.0f);
  click(up);
  EXPECT_EQ(tunerLib.getReferencePitch(), 436.0f);
}

TEST_F(TunerTest, FlatButtonsChooseOneOrTwoSemitonesOrNone) {
  auto tuner = make();
  auto& flat = child(*tuner, "flat");
  auto& doubleFlat = child(*tuner, "doubleFlat");
  click(flat);
  EXPECT_EQ(tunerLib.getFlatMode(), 1);
  click(doubleFlat);  // the radio group turns flat off on the way
  EXPECT_EQ(tunerLib.getFlatMode(), 2);
  EXPECT_FALSE(flat.getToggleState());
  EXPECT_TRUE(doubleFlat.getToggleState());
  click(doubleFlat);  // a second click switches it off
  EXPECT_EQ(tunerLib.getFlatMode(), 0);
  EXPECT_FALSE(doubleFlat.getToggleState());
  click(flat);
  click(flat);
  EXPECT_EQ(tunerLib.getFlatMode(), 0);
  EXPECT_FALSE(flat.getToggleState());
}

// A new section lights the button for the flat mode already set in tunerLib and leaves that mode
// unchanged.
TEST_F(TunerTest, ReopenedEditorLightsTheFlatModeInForce) {
  for (int mode : {0, 1, 2}) {
    tunerLib.setFlatMode(mode);
    auto tuner = make();
    EXPECT_EQ(child(*tuner, "flat").getToggleState(), mode == 1) << mode;
    EXPECT_EQ(child(*tuner, "doubleFlat").getToggleState(), mode == 2) << mode;
    EXPECT_EQ(tunerLib.getFlatMode(), mode);
  }
}

TEST(TunerWithoutController, IgnoresPitchesAndButtons) {
  ScriptedController none;  // command 39 gives no TunerLib
  // No getTunerLib answer is scripted, so the section has no TunerLib. Pitches, the pitch button,
  // the flat button and painting must all go through without one.
  SectionTuner tuner(none);
  tuner.setSize(334, 406);
  tuner.setFreq(440.0f);
  EXPECT_EQ(tuner.getNote(), SectionTuner::kNoNote);
  EXPECT_FALSE(tuner.isTimerRunning());
  click(child(tuner, "pitchUp"));
  click(child(tuner, "flat"));
  tuner.createComponentSnapshot(tuner.getLocalBounds());
}

}  // namespace
