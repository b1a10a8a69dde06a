/*
 * Keeps the lamp counters and the gliding pointer; every step dims all lamps, then relights the
 * pointer's lamp.
 */
#include "plugin/editor/TunerLampFan.h"

#include <cstdlib>

bool TunerLampFan::setSegment(int lamp) {
  if (lamp < 0 || lamp >= kLamps) return false;
  segment = lamp;
  // On the first aim the previous target is the lamp itself, so it never counts as a jump.
  previousTarget = target == -1 ? lamp : target;
  target = lamp;
  stepSegments();
  return true;
}

bool TunerLampFan::stepSegments() {
  bool lit = false;
  for (int& counter : lamps) {
    if (counter > 0) {
      --counter;
      lit = true;
    }
  }
  if (target == -1) return lit;
  const bool jump = std::abs(previousTarget - target) > kLargestGlide;
  if (pointer == -1 || pointer == target || jump)
    pointer = target;
  else
    pointer += pointer < target ? 1 : -1;
  lamps[static_cast<unsigned>(pointer)] = kFullBrightness;
  return true;
}
