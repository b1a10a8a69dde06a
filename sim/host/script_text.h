#pragma once
// The machine host's foot-switch and pedal scripts: one step per line,
//   <ms> switch <0..4> down|up
//   <ms> pedal <0..127>
//   <ms> pedal-switch down|up
//   <ms> setting <0..3> <0..127>   (0 monitor mode index, 1 routing, 2 level)
//   <ms> midi <hex byte>...        (one MIDI message, status byte first)
// with '#' comments and blank lines; <ms> counts bus frames from when the
// script is given. Bounded: at most max_script_steps steps and lines of at
// most 256 bytes. Pure; no state.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/device_script.h"

namespace sim::host {

inline constexpr std::size_t max_script_steps = 10000;

// Nothing, and an error naming the line, for text it does not accept.
std::optional<std::vector<script_step>> parse_script(std::string_view text, std::string& error);

}  // namespace sim::host
