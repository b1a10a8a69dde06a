/*
 * Composes a slider's picture in an off-screen buffer: prepareImage clears it and draws the knob
 * raised from the bottom by knobOffset. A drag maps the mouse y to a step, so the knob's centre
 * follows the pointer; shift switches to the anchor's fine mode.
 */
#include "plugin/core/panels/YSlider.h"

#include <algorithm>

#include "plugin/core/graph/TypeResources.h"
#include "plugin/core/panels/PanelGeometry.h"

YSlider::YSlider(const ControlDescription& described, std::int32_t defaultMaxFrame)
    : CtrlBase(slider, described, defaultMaxFrame),
      slWidth(panelgeometry::size(described.slWidth)),
      slHeight(panelgeometry::size(described.slHeight)) {}

// Example: rect height 100 and knob 20 give travel 79; with 10 steps at value 5 the offset is 39.
// No steps or no travel leaves the knob at 0.
std::int64_t YSlider::knobOffset() const {
  const std::int64_t pixels = travel();
  if (steps <= 0 || pixels <= 0) return 0;
  return std::int64_t{value} * pixels / steps;
}

void YSlider::prepareBuffers() {
  if (!buffer.isValid() && !rect.isEmpty()) buffer = juce::Image(juce::Image::ARGB, rect.getWidth(), rect.getHeight(), true);
  // The buffer and the knob image are made only once, and the image only when type resources
  // exist.
  if (!knobImage.isValid() && processTypeResources()) knobImage = processTypeResources()->loadTypeImage(imageFolder, imageName);
}

void YLedSlider::prepareBuffers() {
  YSlider::prepareBuffers();
  // Unlike the base, the knob image is replaced on every call by the frame of the clamped second
  // value.
  knobImage = frameImage(clampFrame(value2));
}

void YSlider::prepareImage(std::int64_t) {
  prepareBuffers();
  if (!buffer.isValid()) return;
  buffer.clear(buffer.getBounds());
  if (!knobImage.isValid()) return;
  juce::Graphics g(buffer);
  // Value 0 puts the knob's top at 100 - 20 - 0 - 1 = 79, at the bottom; the full value puts it at
  // 0.
  g.drawImageAt(knobImage, 0, static_cast<int>(rect.getHeight() - slHeight - knobOffset() - 1));
}

void YSlider::mouseDown(const juce::MouseEvent& e) { beginDrag(e, anchor); }

void YSlider::mouseDrag(const juce::MouseEvent& e) {
  if (!anchor.active) return;
  // A shift change re-anchors the drag and this event sets no value.
  if (anchor.reanchorOnShiftChange(value, e.y, e.mods.isShiftDown())) return;
  if (anchor.fine) {
    changeValue(anchor.fineValue(steps, e.y));
    return;
  }
  const std::int64_t pixels = travel();
  if (pixels <= 0) return;
  // Example: rect y 0, knob 20, travel 79: mouse y 89 gives p 0 and value 0; y 10 gives p 79 and
  // the full step count.
  const std::int64_t p = std::clamp<std::int64_t>(slHeight / 2 + std::int64_t{rect.getY()} + pixels - e.y, 0, pixels);
  changeValue(p * steps / pixels);
}
