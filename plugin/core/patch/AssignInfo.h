// One assignment slot of a foot controller: slot 0 carries the controller's
// name, slots 1 to 5 one target each (a parameter of a chain item of the
// edited patch between two positions 0..52), and how positions become the
// parameter's steps. A plain value; the assigner guards its lists.
#pragma once

#include <juce_core/juce_core.h>

class NetListItem;

struct AssignInfo {
  static constexpr int kPositions = 52;
  // Target kinds, from the item's kind.
  static constexpr int kNone = -1;
  static constexpr int kAmp = 256;
  static constexpr int kCabinetOrMic = 512;
  static constexpr int kEffect = 768;
  static constexpr int kEffectTap = 769;

  int chainPos = -1;
  int param = 0;
  int minPos = 0;
  int maxPos = kPositions;
  int kind = kNone;
  int reserved = 0;
  NetListItem* targetItem = nullptr;  // not a counted reference; compared only
  bool tap = false;
  float minValue = 0.0f;
  float maxValue = 1.0f;
  int minStep = 0;
  int maxStep = 0;
  int controllerIndex = 0;
  int slot = 0;
  juce::String names[4];  // 0 parameter name or "TAP", 3 its label
  float rangeLow = 0.0f;
  float rangeHigh = 1.0f;
  int stepLow = 0;
  int stepHigh = 0;
  juce::String controllerName;  // slot 0 only

  bool isAssigned() const { return kind != kNone; }
  // Back to a cleared slot; the controller's index, slot and name stay.
  void clear();
  int stepAt(int pos) const;
  float valueAt(int pos) const;
  // minStep/minValue and maxStep/maxValue from the positions.
  void updateSteps();

  static bool isKnownKind(int kind);
  // The target kind of an item kind (1 amp, 2 cabinet, 3 microphone, 5
  // effect); -1 for any other item.
  static int kindForItem(int itemKind, bool tap);
  // Command 71's part selector for a target kind.
  static int partSelector(int kind);
};
