#pragma once
// The interface's system-exclusive side: answers the universal identity
// request and the maker's commands, keeps the LED and control state the host
// sets or the user changes, and builds the messages the interface sends.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "sim/interface_options.h"

namespace sim {

using sysex_message = std::vector<uint8_t>;

struct device_controls {
  uint8_t monitor_mode_index = 0;
  uint8_t monitor_routing = 0;
  uint8_t monitor_level = 100;
  uint8_t small_pedal = 0;   // M9v
  uint8_t small_switch = 0;  // M9v
  uint8_t setting3 = 0;
  uint8_t large_pedal = 0;  // P3.4e
};

enum class calibration_outcome { success, failure };

// What the host has told the interface.
struct host_state {
  bool identified = false;       // 0x79 received
  int streaming = -1;            // last 0x52 value (-1: none)
  int stream_stop = -1;          // last 0x3A value (-1: none)
  bool powered_down = false;     // 0x7A received
  int calibration_step = -1;     // -1 idle, 0 started, 1 step one done, 2 finished
  std::array<int, 2> clip_leds = {-1, -1};            // 0x60: -1 never set, else the value
  std::array<int, 16> foot_switch_leds{};             // 0x61: -1 never set
  host_state() { foot_switch_leds.fill(-1); }
};

class sysex_responder {
 public:
  explicit sysex_responder(const interface_options& options);

  // One complete message from the host; answers are appended to replies.
  void receive(const sysex_message& message, std::vector<sysex_message>& replies);

  sysex_message identity_reply() const;
  sysex_message status_report() const;
  sysex_message maker_message(uint8_t command, std::initializer_list<uint8_t> data) const;
  // Control messages; each also updates the control state.
  sysex_message foot_switch(uint8_t index, bool pressed);  // M9v: its one switch
  sysex_message pedal(uint8_t position);
  sysex_message pedal_switch(bool pressed);  // P3.4e
  sysex_message setting(uint8_t which, uint8_t value);  // 0x30 + which
  sysex_message value14(uint16_t value);
  sysex_message version_report() const;
  sysex_message model_reply() const;

  void set_calibration_outcome(calibration_outcome outcome) { outcome_ = outcome; }
  device_controls& controls() { return controls_; }
  const device_controls& controls() const { return controls_; }
  const host_state& host() const { return host_; }
  uint8_t model_byte() const { return model_byte_; }

 private:
  void maker_command(const sysex_message& m, std::vector<sysex_message>& replies);

  uint8_t manufacturer_;
  uint8_t model_byte_;
  std::array<uint8_t, 3> version_;
  device_controls controls_;
  host_state host_;
  calibration_outcome outcome_ = calibration_outcome::success;
};

}  // namespace sim
