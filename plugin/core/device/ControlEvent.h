// A foot control's change as the assigner takes it: from the interface
// (through the instance hub), from a host MIDI control change or from a host
// parameter. A plain value copied between threads.
#pragma once

struct ControlEvent {
  // 1 P3.4e pedal, 2 P3.4e foot switch (index 0..4), 3 P3.4e pedal switch,
  // 4 M9v pedal, 5 M9v switch.
  int kind = 0;
  int index = 0;
  int value = 0;  // 0..127

  bool operator==(const ControlEvent&) const = default;
};

// Where a control event came from, as the assigner tells them apart.
enum class ControlSource : int { hardware = 0, midi = 1, hostParameter = 2 };
