// The pedal of a unit picture: 17 frames of pedal and bar for the values
// 0..127. Dragging moves the value one step per pixel, up raising it, and
// sends every vertical move, also when the value is already at its end.
#pragma once

#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/editor/Assigner_MachineCtrlListner.h"

class QovJuce_MachinePedal : public juce::Component {
public:
  static constexpr int kFrames = 17;

  explicit QovJuce_MachinePedal(Assigner_MachineCtrlListner& listener);

  // Values outside 0..127 are ignored.
  void setValue(int value);
  int getValue() const { return value; }
  // 1 (top) .. 17 (value 0).
  int getFrameIndex() const { return frameIndex; }
  static int frameFor(int value);

  void mouseDrag(const juce::MouseEvent& event) override;
  void mouseUp(const juce::MouseEvent& event) override;
  void paint(juce::Graphics& g) override;

private:
  Assigner_MachineCtrlListner& listener;
  int value = 0;
  int frameIndex = kFrames;
  // Where the drag last was; none while no drag runs. A drag up past the
  // pedal's top goes on at negative positions.
  std::optional<int> lastY;
};
