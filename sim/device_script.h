#pragma once
// What a test makes the interface do: user actions on its controls, messages
// it sends on its own, and the malformed traffic of the fault cases.

#include <cstdint>
#include <vector>

namespace sim {

enum class script_action_kind {
  foot_switch,     // index, value: non-zero pressed
  pedal,           // value: position 0..127
  pedal_switch,    // value: non-zero pressed
  setting,         // index 0..3, value
  value14,         // value: 14 bits
  version_report,
  model_reply,
  status_report,
  identity_reply,
  raw_midi,        // bytes: one MIDI message sent on `cable`
  raw_packets,     // bytes: USB-MIDI packet bytes sent as they are
  zero_padding,    // value: number of all-zero packets
  overlong_sysex,  // value: total length of a maker message; index 1: without its end byte
  hid_report,      // bytes: one report
};

struct script_action {
  script_action_kind kind = script_action_kind::status_report;
  uint8_t index = 0;
  uint32_t value = 0;
  std::vector<uint8_t> bytes;
  uint8_t cable = 0;
};

// at_ms counts bus frames from the frame after the script is given.
struct script_step {
  uint32_t at_ms = 0;
  script_action action;
};

}  // namespace sim
