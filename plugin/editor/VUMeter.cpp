/*
 * Draws a needle meter: stepNeedle walks the displayed level toward the target by kStep per call,
 * repainting only on change, and paint draws the needle at levelToAngle's angle between a face
 * image and an overlay.
 */
#include "plugin/editor/VUMeter.h"

#include <algorithm>
#include <cmath>

#include "plugin/editor/EditorArtwork.h"

VUMeter::VUMeter() { setName("VUMeter"); }

void VUMeter::stepNeedle() {
  const double before = displayed;
  // A gap of kStep or less snaps onto the target, so the needle settles exactly on it.
  if (std::abs(target - displayed) <= kStep) {
    displayed = target;
  } else {
    if (target > displayed) displayed += kStep;
    if (target < displayed) displayed -= kStep;
  }
  displayed = std::clamp(displayed, 0.0, 1.0);
  if (displayed != before) repaint();
}

double VUMeter::levelToAngle(double level) const {
  const double dB = 20.0 * std::log10(level / 0.631523313218192);
  // Below 0 dB the angle runs linearly from kLeftStop at the floor to 2.2515 - 0.9250 = 1.3265 at
  // 0 dB; with floor -20, -10 dB gives 2.2515 - 0.4625 = 1.789. A level of 0 gives minus infinity
  // dB, which the clamp turns into kLeftStop.
  const double angle = dB < 0 ? kLeftStop - (dB - floor) / (0 - floor) * 0.9250245035569946
                              : 1.3264502315156903 - dB * 0.25 * 0.43633231299858233;
  return std::clamp(angle, kRightStop, kLeftStop);
}

void VUMeter::paint(juce::Graphics& g) {
  if (!background.isValid()) background = EditorArtwork::image("vu_back.png");
  if (!overlay.isValid()) overlay = EditorArtwork::image("vu_overlay.png");
  g.drawImageAt(background, 0, 0);
  const double angle = levelToAngle(displayed);
  const float x = static_cast<float>(72 + 63 * std::cos(angle));
  const float y = static_cast<float>(114 - 63 * std::sin(angle));
  g.setColour(juce::Colours::black.withAlpha(0.125f));
  g.drawLine(75.0f, 117.0f, x + 3.0f, y + 3.0f, 2.5f);
  g.setColour(juce::Colours::black);
  g.drawLine(72.0f, 114.0f, x, y, 1.5f);
  g.drawImageAt(overlay, 0, 0);
}
