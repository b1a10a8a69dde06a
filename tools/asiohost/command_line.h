#pragma once
// The test ASIO host's command line. Without --stream it walks through a
// driver's queries; with it, it streams: a rate, a buffer size (smallest,
// preferred, largest or a number of frames), a duration (or until its
// standard input closes, for a test that ends the run), what the outputs
// play (a frame counter, the inputs passed through, or a WAV file), where
// the received and sent audio go, the input to check the received audio
// against, the real-time faults let through, and, with --machine, the
// machine hosted in this process instead of the root's machine host; or,
// with --plugin, a VST 2.x plug-in run between the first two inputs and
// outputs on a program of its own. The parser touches no file.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tools/asiohost/asio_stream.h"

namespace asiohost {

struct options {
  bool list_only = false;
  std::string driver;  // empty: the first registered driver
  double new_rate = 44100.0;
  bool control_panel = true;

  bool stream = false;
  // Streaming; the rate is new_rate when one was given, else 48000.
  bool rate_given = false;
  size_choice size = size_choice::preferred;
  std::int32_t frames = 0;  // size_choice::frames
  double seconds = 10.0;
  // Streams until standard input closes, at most `seconds` (an hour unless given).
  bool until_closed = false;
  signal_kind signal = signal_kind::counter;
  std::string play_path;      // signal_kind::samples
  std::string received_path;  // WAV files written after the run; empty: none
  std::string sent_path;
  std::string expect_path;  // the WAV the device's input plays; empty: no input check
  // Real-time faults of each kind let through (a loaded machine's).
  std::uint64_t allowed_dropouts = 0;
  // The road's drop-outs judged against the periods the floors (beside the
  // bus's frame thread and beside the buffer thread) missed in the same run
  // instead of against nothing (the allowance adds to them).
  bool floor_rule = false;
  // An interface attached to a machine hosted in this process, in
  // machinehost's --attach form; empty: the root's machine host serves.
  std::string machine;
  std::string plugin;  // a VST 2.x plug-in file; empty: none
  std::optional<std::int32_t> program;
};

// Reads the command line (without the program name); nothing for a usage error.
std::optional<options> parse_options(std::span<const std::string> arguments);
const char* usage();

}  // namespace asiohost
