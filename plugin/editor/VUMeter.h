// The needle meter of the VU section: 144 x 153, a face, the needle at the
// angle of the displayed level and a glass over it. The needle follows its
// target by at most 0.025 per reading. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VUMeter : public juce::Component {
public:
  static constexpr double kStep = 0.025;
  static constexpr double kLeftStop = 2.251474735072685;   // the floor, 129 degrees
  static constexpr double kRightStop = 0.890117918517108;  // +4 dB, 51 degrees

  VUMeter();

  // The lowest mark in dB (-20 until the section reads the controller's).
  void setFloor(double dB) { floor = dB; }
  double getFloor() const { return floor; }
  // The last reading, 0..1.
  void setTarget(double level) { target = level; }
  double getTarget() const { return target; }
  double getDisplayed() const { return displayed; }

  // Moves the needle toward the target; repaints when it moved.
  void stepNeedle();
  // The needle's angle in radians for a linear level: the floor at the left
  // stop, 0 dB (a level of about -4 dBFS) at 76 degrees, 25 degrees per 4 dB
  // above, limited to the stops.
  double levelToAngle(double level) const;

  void paint(juce::Graphics& g) override;

private:
  juce::Image background, overlay;
  double displayed = 0.0;
  double target = 0.0;
  double floor = -20.0;
};
