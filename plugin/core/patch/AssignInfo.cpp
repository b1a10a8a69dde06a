/*
 * Holds one assignment target. clear resets it, and updateSteps maps its minimum and maximum
 * positions, 0 .. kPositions, linearly onto the step range and the value range, so those ranges
 * must be set first.
 */
#include "plugin/core/patch/AssignInfo.h"

void AssignInfo::clear() {
  chainPos = -1;
  param = 0;
  minPos = 0;
  maxPos = kPositions;
  kind = kNone;
  reserved = 0;
  targetItem = nullptr;
  tap = false;
  minValue = 0.0f;
  maxValue = 1.0f;
  minStep = 0;
  maxStep = 0;
  for (juce::String& name : names) name = {};
  rangeLow = 0.0f;
  rangeHigh = 1.0f;
  stepLow = 0;
  stepHigh = 0;
}

int AssignInfo::stepAt(int pos) const {
  // Example: steps 0 to 10 over 52 positions, pos 26 gives 5; the product is truncated toward
  // zero.
  const float perPosition = static_cast<float>(stepHigh - stepLow) / static_cast<float>(kPositions);
  return stepLow + static_cast<int>(perPosition * static_cast<float>(pos));
}

float AssignInfo::valueAt(int pos) const {
  return rangeLow + ((rangeHigh - rangeLow) / static_cast<float>(kPositions)) * static_cast<float>(pos);
}

// Reads stepLow, stepHigh, rangeLow and rangeHigh, so these must be set before the call.
void AssignInfo::updateSteps() {
  minStep = stepAt(minPos);
  maxStep = stepAt(maxPos);
  minValue = valueAt(minPos);
  maxValue = valueAt(maxPos);
}

// Any value outside the five kinds is unknown, which readRecord turns into a cleared record.
bool AssignInfo::isKnownKind(int value) {
  return value == kNone || value == kAmp || value == kCabinetOrMic || value == kEffect || value == kEffectTap;
}

// Item kinds 1, 2 or 3 and 5 map to kinds; only kind 5 uses withTap, and any other kind gives
// kNone.
int AssignInfo::kindForItem(int itemKind, bool withTap) {
  switch (itemKind) {
    case 1:
      return kAmp;
    case 2:
    case 3:
      return kCabinetOrMic;
    case 5:
      return withTap ? kEffectTap : kEffect;
    default:
      return kNone;
  }
}

// Only kAmp and kCabinetOrMic have selectors, 1 and 4; every other value gives 0.
int AssignInfo::partSelector(int value) {
  if (value == kAmp) return 1;
  if (value == kCabinetOrMic) return 4;
  return 0;
}
