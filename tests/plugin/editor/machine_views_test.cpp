#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/QovJuce_MachineUI.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/pixel_probes.h"
#include "tests/support/synthetic_mouse.h"

namespace {

using LedStates = Assigner_MachineUIListner::LedStates;

// The section's side of a picture: records what reaches it and answers the
// LED states the test sets.
struct RecordingSection : Assigner_MachineUIListner {
  std::optional<LedStates> switchPressed(int index, int unit) override {
    calls.push_back({'P', index, unit});
    return unit == 1 ? std::optional<LedStates>(answer) : std::nullopt;
  }
  std::optional<LedStates> switchReleased(int index, int unit) override {
    calls.push_back({'R', index, unit});
    return unit == 1 ? std::optional<LedStates>(answer) : std::nullopt;
  }
  void pedalMoved(int value, int unit) override { calls.push_back({'M', value, unit}); }

  struct Call {
    char what;
    int number;
    int unit;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  LedStates answer{};
};

juce::MouseEvent at(juce::Component& on, int x, int y) {
  return yelt::test::mouseEventAt({static_cast<float>(x), static_cast<float>(y)}, {}, {}, &on, true);
}

std::vector<bool> leds(QovJuce_MachineUI& picture) {
  std::vector<bool> lit;
  for (int i = 0; i < picture.switchCount(); ++i) lit.push_back(picture.getSwitch(i).isLedOn());
  return lit;
}

TEST(MachinePedal, ValuesPickTheirFrames) {
  const struct {
    int value, frame;
  } cases[] = {{0, 17}, {7, 17}, {8, 16}, {64, 9}, {126, 2}, {127, 1}};
  RecordingSection section;
  QovJuce_MachineUI_H621 picture(section);
  for (const auto& c : cases) {
    picture.getPedal().setValue(c.value);
    EXPECT_EQ(picture.getPedal().getFrameIndex(), c.frame) << c.value;
  }
  // Values out of range leave the pedal where it is.
  picture.getPedal().setValue(128);
  picture.getPedal().setValue(-1);
  EXPECT_EQ(picture.getPedal().getValue(), 127);
}

TEST(MachinePedal, DragMovesOneStepPerPixelAndSendsEveryMove) {
  RecordingSection section;
  QovJuce_MachineUI_H621 picture(section);
  QovJuce_MachinePedal& pedal = picture.getPedal();
  pedal.mouseDrag(at(pedal, 20, 300));  // records where the drag starts
  EXPECT_TRUE(section.calls.empty());
  pedal.mouseDrag(at(pedal, 20, 290));
  pedal.mouseDrag(at(pedal, 25, 290));  // sideways: nothing
  pedal.mouseDrag(at(pedal, 20, 100));  // 190 more up: stops at the top
  pedal.mouseDrag(at(pedal, 20, 99));   // at the top, still sent
  pedal.mouseDrag(at(pedal, 20, 129));
  EXPECT_EQ(section.calls, (std::vector<RecordingSection::Call>{{'M', 10, 1}, {'M', 127, 1}, {'M', 127, 1}, {'M', 97, 1}}));
  EXPECT_EQ(pedal.getFrameIndex(), QovJuce_MachinePedal::frameFor(97));
  // A new drag starts from where the mouse is then.
  pedal.mouseUp(at(pedal, 20, 129));
  pedal.mouseDrag(at(pedal, 20, 10));
  pedal.mouseDrag(at(pedal, 20, 12));
  EXPECT_EQ(section.calls.back(), (RecordingSection::Call{'M', 95, 1}));
}

// Above the pedal's top the drag's positions are negative: a drag up past
// it goes on raising the value, 200 pixels from the middle to the top.
TEST(MachinePedal, ADragUpPastItsTopKeepsRaisingTheValue) {
  RecordingSection section;
  QovJuce_MachineUI_H621 picture(section);
  QovJuce_MachinePedal& pedal = picture.getPedal();
  for (int y = 27; y >= 27 - 200; y -= 10) pedal.mouseDrag(at(pedal, 20, y));
  EXPECT_EQ(pedal.getValue(), 127);
  ASSERT_EQ(section.calls.size(), 20u);
  EXPECT_EQ(section.calls[5], (RecordingSection::Call{'M', 60, 1}));
  EXPECT_EQ(section.calls.back(), (RecordingSection::Call{'M', 127, 1}));
}

TEST(MachinePedal, PaintsTheFrameOfItsValue) {
  RecordingSection section;
  QovJuce_MachineUI_H620 picture(section);
  for (int value : {0, 64, 127}) {
    picture.getPedal().setValue(value);
    const juce::Image shot = picture.getPedal().createComponentSnapshot({0, 0, 42, 55}, false);
    const juce::String frame = juce::String(QovJuce_MachinePedal::frameFor(value)).paddedLeft('0', 2);
    const juce::Image bar = EditorArtwork::image("pedal_bar_" + frame + ".png");
    const juce::Image body = EditorArtwork::image("pedal_" + frame + ".png");
    ASSERT_TRUE(bar.isValid() && body.isValid());
    // Bar at the left edge, pedal from x 9 (beside the bar, below its top).
    EXPECT_LE(yelt::test::colourDifference(yelt::test::pixel(shot, 4, 40), yelt::test::pixel(bar, 4, 40)), 2) << value;
    EXPECT_LE(yelt::test::colourDifference(yelt::test::pixel(shot, 25, 30), yelt::test::pixel(body, 16, 29)), 2) << value;
  }
}

TEST(MachineSwitch, HeldSwitchIgnoresOutsideLedsAndTakesTheStatesOnRelease) {
  RecordingSection section;
  QovJuce_MachineUI_H621 picture(section);
  QovJuce_MachineSwitch& switch3 = picture.getSwitch(3);
  section.answer = {};  // the assigner answers "all dark" (a switch without target)
  switch3.mouseDown(at(switch3, 5, 5));
  EXPECT_TRUE(switch3.isLedOn());
  picture.setSwitchLed(-1, false);  // a hardware update while held
  picture.showRealtime({1, false, 3, 0}, LedStates{});
  EXPECT_TRUE(switch3.isLedOn());
  section.answer = {false, true, false, false, false, true};
  switch3.mouseUp(at(switch3, 5, 5));
  EXPECT_EQ(leds(picture), (std::vector<bool>{false, true, false, false, false, true}));
  EXPECT_EQ(section.calls, (std::vector<RecordingSection::Call>{{'P', 3, 1}, {'R', 3, 1}}));
  // Index -1 sets every switch; other bad indexes nothing.
  picture.setSwitchLed(-1, true);
  picture.setSwitchLed(6, false);
  EXPECT_EQ(leds(picture), std::vector<bool>(6, true));
}

TEST(MachineSwitch, H620LightsOnlyWhileHeldOrWhileAnEventShows) {
  RecordingSection section;
  QovJuce_MachineUI_H620 picture(section);
  QovJuce_MachineSwitch& ext = picture.getSwitch(0);
  ext.mouseDown(at(ext, 5, 5));
  EXPECT_TRUE(ext.isLedOn());
  ext.mouseUp(at(ext, 5, 5));
  EXPECT_FALSE(ext.isLedOn());
  picture.setSwitchLed(0, true);  // the H620 keeps no LED state of the assigner
  EXPECT_FALSE(ext.isLedOn());
  picture.showRealtime({0, false, 0, 127}, std::nullopt);
  EXPECT_TRUE(ext.isLedOn());
  picture.showRealtime({0, false, 0, 0}, std::nullopt);
  EXPECT_FALSE(ext.isLedOn());
  picture.showRealtime({0, true, 0, 127}, std::nullopt);
  EXPECT_EQ(picture.getPedal().getValue(), 127);
  EXPECT_EQ(section.calls, (std::vector<RecordingSection::Call>{{'P', 0, 0}, {'R', 0, 0}}));
}

TEST(MachineSwitch, PaintsItsLedWhateverTheButtonState) {
  RecordingSection section;
  QovJuce_MachineUI_H621 picture(section);
  QovJuce_MachineSwitch& switch1 = picture.getSwitch(1);
  const juce::Image on = EditorArtwork::image("machine_led_on.png");
  const juce::Image off = EditorArtwork::image("machine_led_off.png");
  auto shot = [&] { return switch1.createComponentSnapshot({0, 0, 22, 22}, false); };
  EXPECT_LE(yelt::test::colourDifference(yelt::test::pixel(shot(), 11, 11), yelt::test::pixel(off, 11, 11)), 2);
  picture.setSwitchLed(1, true);
  EXPECT_LE(yelt::test::colourDifference(yelt::test::pixel(shot(), 11, 11), yelt::test::pixel(on, 11, 11)), 2);
}

}  // namespace
