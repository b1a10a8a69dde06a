// The tuner's fan of 21 lamps: a lit lamp glides one lamp per step toward
// the lamp of the latest pitch (jumping there when the target moved by more
// than five lamps) and leaves a trail that fades over four steps. The
// section steps it with every pitch and every timer tick. Message thread.
#pragma once

#include <array>

class TunerLampFan {
public:
  static constexpr int kLamps = 21;
  static constexpr int kFullBrightness = 4;
  static constexpr int kLargestGlide = 5;

  // Aims at a new lamp and steps; false, with nothing changed, for anything
  // but a lamp 0..20.
  bool setSegment(int lamp);
  // One step: every lit lamp dims by one, then the pointer moves and its
  // lamp lights fully. True when any lamp was or is lit.
  bool stepSegments();

  // The lamp of the latest accepted pitch, -1 before any.
  int getSegment() const { return segment; }
  // 0 (dark) .. 4.
  int brightness(int lamp) const { return lamps[static_cast<unsigned>(lamp)]; }

private:
  int segment = -1;
  int previousTarget = -1;
  int target = -1;
  int pointer = -1;
  std::array<int, kLamps> lamps{};
};
