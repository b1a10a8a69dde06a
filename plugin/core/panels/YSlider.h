// A vertical slider (kind 3): a knob image moving over the control's
// rectangle, dragged to the mouse position (finely with shift), reset by
// ctrl+click where the description allows it. The frame is the knob's
// offset; the picture is composed in an off-screen image of the control's
// size. A slider whose knob fills its height has no travel: dragging leaves
// its value alone and the knob sits at the bottom.
#pragma once

#include "plugin/core/panels/CtrlBase.h"
#include "plugin/core/panels/DragAnchor.h"

class YSlider : public CtrlBase {
public:
  explicit YSlider(const ControlDescription& described, std::int32_t defaultMaxFrame = 0);

  std::int64_t frameIndex() const override { return knobOffset(); }
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDrag(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent&) override { anchor.active = false; }

  // Pixels the knob can move: rect height - knob height - 1.
  std::int64_t travel() const { return std::int64_t{rect.getHeight()} - slHeight - 1; }
  std::int64_t knobOffset() const;

protected:
  // The off-screen image (once) and the knob image.
  virtual void prepareBuffers();
  void prepareImage(std::int64_t frame) override;
  juce::Image currentImage() const override { return buffer; }

  std::int32_t slWidth;
  std::int32_t slHeight;
  juce::Image knobImage;
  juce::Image buffer;

private:
  DragAnchor anchor;
};

// A slider whose knob is a lamp (kind 3): the knob image is the frame of
// the second value, and the frame counts both.
class YLedSlider : public YSlider {
public:
  explicit YLedSlider(const ControlDescription& described) : YSlider(described, 1) {}

  std::int64_t frameIndex() const override { return knobOffset() + (std::int64_t{steps} + 1) * value2; }

protected:
  void prepareBuffers() override;
};
