// The vertical drag of knobs and sliders: where a drag started, whether it
// is fine (shift held), and the fine mode's divisor.
#pragma once

#include <cstdint>

struct DragAnchor {
  bool active = false;
  bool fine = false;
  std::int32_t value = 0;
  int y = 0;

  void start(std::int32_t anchorValue, int anchorY, bool shift) {
    active = true;
    fine = shift;
    value = anchorValue;
    y = anchorY;
  }
  // A shift pressed or released mid-drag starts the drag again from here;
  // true when it did (the event then changes nothing).
  bool reanchorOnShiftChange(std::int32_t currentValue, int currentY, bool shift) {
    if (shift == fine) return false;
    start(currentValue, currentY, shift);
    return true;
  }
  // Fine mode: one step per d pixels, d the smallest power of two with
  // steps x d >= 300.
  std::int64_t fineValue(std::int32_t steps, int currentY) const {
    return value + (std::int64_t{y} - currentY) / fineDivisor(steps);
  }
  static std::int64_t fineDivisor(std::int32_t steps) {
    if (steps <= 0) return 1;
    std::int64_t d = 1;
    while (std::int64_t{steps} * d < 300) d *= 2;
    return d;
  }
};
