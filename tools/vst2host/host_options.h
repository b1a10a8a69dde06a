#pragma once
// The vst2host command line, parsed into what a run does. Pure; outside
// input, so every number is checked for its range.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/vst2hosting/vst2_instance.h"

namespace yelt::vst2host {

using vst2hosting::automation_record;
using vst2hosting::midi_control_change;
using vst2hosting::vst2_instance;
using vst2hosting::vst2_library;

struct parameter_setting {
  std::int32_t index = 0;
  float value = 0.0f;
};

struct host_options {
  std::string plugin;
  std::string input, output;  // both or neither
  std::int32_t block_size = 256;
  double tempo = 120.0;
  std::int32_t numerator = 4, denominator = 4;
  std::optional<std::int32_t> program;
  std::vector<parameter_setting> parameters;
  std::vector<midi_control_change> changes;  // sorted by frame
  std::string save_chunk, load_chunk;
  std::string hold_until;  // instances stay open after their run until this file exists
  std::int32_t instances = 1;
  bool own_threads = false;  // each instance on a thread of its own
  bool real_time = false;    // blocks at the pace of the clock; a stop signal ends the run early
  bool hold = false;         // keep the instances open, steered from standard input
  bool info = false;
  bool editor = false;       // open the editor in a window of its own until quit
};

extern const char* const kUsage;

// Answers the options, or nullopt with `error` set.
std::optional<host_options> parse_host_options(const std::vector<std::string>& arguments, std::string& error);

}  // namespace yelt::vst2host
