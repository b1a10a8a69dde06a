// A knob (kind 0): frame maxFrame x value / steps of 49 by default; dragged
// vertically (150 pixels for the whole range), finely with shift, reset to
// the default by ctrl+click where the description allows it.
#pragma once

#include "plugin/core/panels/CtrlBase.h"
#include "plugin/core/panels/DragAnchor.h"

class Knob : public CtrlBase {
public:
  static constexpr std::int32_t kFrames = 49;
  static constexpr int kRangePixels = 150;

  explicit Knob(const ControlDescription& described) : CtrlBase(knob, described, kFrames - 1) {}

  std::int64_t frameIndex() const override { return valueFrame(); }
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDrag(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent&) override { anchor.active = false; }

private:
  DragAnchor anchor;
};
