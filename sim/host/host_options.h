#pragma once
// The machine host's command line and the words of its control command:
// which interfaces to attach (model, the variants of interface_options,
// what the input plays, a foot-switch and pedal script) and the commands a
// running host takes. Every parser answers nothing and an error text for
// input it does not accept; none of them touches a file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/interface_options.h"
#include "sim/sysex_responder.h"

namespace sim::host {

// What an attached interface's input plays.
struct input_choice {
  enum class kind { loopback, silence, sine, wav } source = kind::loopback;
  double frequency = 0;  // sine
  std::string wav_path;  // wav
};

struct attach_spec {
  interface_options options;
  input_choice input;
  std::string script_path;  // empty: none
  // Device parameters stored before the interface is attached, so that the
  // driver starts with them ("param=disable_rukrnlap:1").
  std::vector<std::pair<std::string, std::uint32_t>> parameters;
  // How a P3.4e answers the pedal calibration's second step
  // ("calibration=failure").
  calibration_outcome calibration = calibration_outcome::success;
};

struct host_options {
  std::filesystem::path root;  // empty: the machine the environment names
  std::vector<attach_spec> attach;
};

// "m9v,serial=YL2,input=sine:440,format=3/24,rates=44100/48000,script=steps.txt,param=def_sr:48000",
// "p34e,calibration=failure"
std::optional<attach_spec> parse_attach_spec(std::string_view text, std::string& error);
// "loopback", "silence", "sine:<hz>", "wav:<path>"
std::optional<input_choice> parse_input_choice(std::string_view text, std::string& error);
// machinehost [--root DIR] [--attach SPEC]...
std::optional<host_options> parse_host_options(std::span<const std::string> args, std::string& error);

// A command to a running host.
struct control_command {
  enum class verb { attach, detach, input, script, fault, clear_faults, list, state, received, packets, stats, floor } action =
      verb::list;
  std::uint32_t device = 0;  // the number attach answered
  attach_spec spec;          // attach
  input_choice input;        // input
  std::string path;          // script
  std::string fault_kind;    // fault: stall, nak, error
  std::uint8_t endpoint = 0; // fault
  std::int32_t count = 1;    // fault: -1 for every transfer
  std::int64_t from_ns = 0, to_ns = 0;  // floor: the window of deadlines (CLOCK_MONOTONIC)
};
// The words of one command, e.g. "input 1 sine:440", "fault 1 stall 0x81 2",
// "floor FROM_NS TO_NS".
std::optional<control_command> parse_control_command(std::string_view text, std::string& error);

}  // namespace sim::host
