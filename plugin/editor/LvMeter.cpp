/*
 * Turns polled level readings into bar widths and clip lamps. The timer reads both channels from
 * the controller, lights a lamp at full scale and updates each level through follow. paint draws
 * the same toDraw result that later ticks compare against, so a repaint happens only when that
 * result changes.
 */
#include "plugin/editor/LvMeter.h"

#include <algorithm>
#include <cmath>

#include "plugin/editor/EditorArtwork.h"

// Computed once at startup as 10^(dB/20): -6 dB gives about 0.501 and 0 dB gives 1.0.
const std::array<float, 32> LevelMeterSteps = [] {
  const int dB[32] = {-98, -72, -64, -56, -52, -48, -45, -42, -39, -36, -33, -30, -27, -24, -21, -18,
                      -16, -14, -13, -12, -11, -10, -9,  -8,  -7,  -6,  -5,  -4,  -3,  -2,  -1,  0};
  std::array<float, 32> steps{};
  for (size_t i = 0; i < steps.size(); ++i) steps[i] = static_cast<float>(std::pow(10.0, dB[i] / 20.0));
  return steps;
}();

namespace {

// A new reading replaces the level; none decays it.
void follow(float reading, float& level) {
  // Any non-negative reading counts; -1 marks a channel the controller did not fill.
  if (reading >= 0.0f) {
    level = std::min(reading, 1.0f);
    return;
  }
  // Example: from 1.0 the level takes 39 ticks, about 0.78 s, to fall below 0.0002 and snap to
  // zero.
  level *= 0.8f;
  if (level < 0.0002f) level = 0.0f;
}

}  // namespace

LvMeter::LvMeter(EditorControllerLink& instanceController, int meterKind)
    : QOVComponent(instanceController),
      background(EditorArtwork::image("lvmeter_back.png")),
      bar(EditorArtwork::image("lvmeter_bar.png")),
      kind(meterKind) {
  startTimer(kTickMs);
}

LvMeter::~LvMeter() { stopTimer(); }

int LvMeter::levelToBarWidth(float level) {
  const auto above = std::upper_bound(LevelMeterSteps.begin(), LevelMeterSteps.end(), level);
  // Example: 0.5 lies just under the -6 dB step (index 25), giving 50; 0.0 gives 0; 1.0 has no
  // step above it and gives the full 64.
  return above == LevelMeterSteps.end() ? 64 : 2 * static_cast<int>(above - LevelMeterSteps.begin());
}

void LvMeter::timerCallback() {
  const int command = kind == input ? InstCommand::readInputLevel : InstCommand::readOutputLevel;
  // -1 stays when dispatchCommand writes nothing, which follow treats as no reading.
  float readLeft = -1.0f, readRight = -1.0f;
  controller.dispatchCommand(command, 0, 0, 0, &readLeft);
  controller.dispatchCommand(command, 1, 0, 0, &readRight);
  // The lamp tests the raw reading, before follow clamps it to 1.
  if (readLeft >= 1.0f) clipLeft = true;
  if (readRight >= 1.0f) clipRight = true;
  follow(readLeft, left);
  follow(readRight, right);
  // drawn is empty before the first paint, so the first tick always repaints.
  if (drawn != toDraw()) repaint();
}

LvMeter::Drawn LvMeter::toDraw() const { return {levelToBarWidth(left), levelToBarWidth(right), clipLeft, clipRight}; }

void LvMeter::paint(juce::Graphics& g) {
  const Drawn now = toDraw();
  g.drawImageAt(background, 0, 0);
  g.drawImageAt(background, 0, 6);
  if (now.leftWidth > 0) g.drawImage(bar, 0, 0, now.leftWidth, 4, 0, 0, now.leftWidth, 4);
  if (now.rightWidth > 0) g.drawImage(bar, 0, 6, now.rightWidth, 4, 0, 0, now.rightWidth, 4);
  // The lamps are the bar picture's last three pixels, x 63 to 65.
  if (now.clipLeft) g.drawImage(bar, 63, 0, 3, 4, 63, 0, 3, 4);
  if (now.clipRight) g.drawImage(bar, 63, 6, 3, 4, 63, 0, 3, 4);
  drawn = now;
  // Restarting the timer puts the next poll a full tick after this paint.
  startTimer(kTickMs);
}

namespace {
bool onMeter(juce::Point<int> p) { return p.x >= 0 && p.x <= 69 && p.y >= 0 && p.y <= 10; }
}  // namespace

void LvMeter::mouseDown(const juce::MouseEvent& event) { pressedInside = onMeter(event.getMouseDownPosition()); }

void LvMeter::mouseUp(const juce::MouseEvent& event) {
  // Both lamps clear only when the press began on the meter's 70 x 11 area.
  if (onMeter(event.getMouseDownPosition()) && pressedInside) clipLeft = clipRight = false;
  pressedInside = false;
}
