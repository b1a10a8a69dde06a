#pragma once
// What ksplay does to the simulated interface itself, as the person at the
// desk would, beside what it does as an application: makes the interface
// play a script (its controls, MIDI messages, foot switches), and reads
// what it received and shows. Served in process by the machine ksplay
// hosts, or over the control command of the root's machine host.
// Threads: called from ksplay's one thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ksplay {

// What the interface shows.
struct interface_report {
  std::uint8_t monitor_mode_index = 0;
  std::uint8_t monitor_routing = 0;
  std::uint8_t monitor_level = 0;
  int first_switch_led = -1;  // the LED of foot switch 0: -1 never set
};

class interface_side {
 public:
  virtual ~interface_side() = default;
  // Runs a script in the machine host's script text ("10 midi 90 3C 64",
  // "60 switch 0 down", "0 setting 2 0"); an empty answer, or what failed.
  virtual std::string run_script(const std::string& text) = 0;
  // Every USB-MIDI packet byte the interface has received so far.
  virtual std::optional<std::vector<std::uint8_t>> received_packets() = 0;
  virtual std::optional<interface_report> report() = 0;
};

}  // namespace ksplay
