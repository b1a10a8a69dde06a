/*
 * A press anchors the drag, and each drag event moves the value from that anchor.
 */
#include "plugin/core/panels/Knob.h"

void Knob::mouseDown(const juce::MouseEvent& e) { beginDrag(e, anchor); }

void Knob::mouseDrag(const juce::MouseEvent& e) {
  if (!anchor.active) return;
  if (anchor.reanchorOnShiftChange(value, e.y, e.mods.isShiftDown())) return;
  // Upward drags raise the value: with steps 10, moving 30 pixels up gives 10 x 30 / 150 = 2 steps
  // over the anchor.
  changeValue(anchor.fine ? anchor.fineValue(steps, e.y)
                          : anchor.value + std::int64_t{steps} * (std::int64_t{anchor.y} - e.y) / kRangePixels);
}
