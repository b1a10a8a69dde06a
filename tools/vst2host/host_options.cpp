/*
 * Turns the command-line arguments into a host_options record, checking every number against its
 * range and rejecting flag combinations the runner cannot honour. Arguments not starting with "--"
 * are collected as file names; five flags stand alone and every other option takes the next
 * argument as its value. parse_number accepts a value only when the whole text is consumed, and
 * split demands an exact field count. Any failure returns nullopt with a one-line error; on
 * success the control changes are sorted by frame.
 */
#include "tools/vst2host/host_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace yelt::vst2host {

// Printed under the parse error; the ranges it states match the checks in parse_host_options
// (block 1..65536, instances 1..16).
const char* const kUsage =
    "usage: vst2host PLUGIN [INPUT.wav OUTPUT.wav] [options]\n"
    "  --info                 print the effect record, programs and canDo answers\n"
    "  --block N              block size (1..65536, default 256)\n"
    "  --tempo BPM            tempo the time info reports (default 120)\n"
    "  --signature N/D        time signature (default 4/4)\n"
    "  --program N            select a program before processing\n"
    "  --param INDEX=VALUE    set a parameter (VALUE 0..1) before processing\n"
    "  --cc FRAME:CC:VALUE    a control change at a frame of the input (channel 1; with\n"
    "                         --editor, of the frames played since the start)\n"
    "  --load-chunk FILE      restore the state chunk before processing\n"
    "  --save-chunk FILE      save the state chunk after processing\n"
    "  --instances N          open N instances (1..16); each processes the input\n"
    "  --threads              each instance on a thread of its own\n"
    "  --real-time            process at the pace of the clock, saying what the plug-in\n"
    "                         automates as it comes and each second processed; SIGINT or\n"
    "                         SIGTERM ends the run early and keeps what was processed\n"
    "  --hold-until FILE      keep the instances open after their run until FILE exists\n"
    "                         (at most 120 s; a host application on their pipe may still talk)\n"
    "  --hold                 then keep the instances open and take one command a line\n"
    "                         on standard input: open (one more instance, program 0\n"
    "                         selected), close N, quit\n"
    "  --editor               open the plug-in's editor in a window (DISPLAY) and keep it\n"
    "                         idle every 20 ms; the input, if given, loops in real time\n"
    "                         meanwhile, saying what the plug-in automates as it comes,\n"
    "                         and the output gets what was processed. Standard input\n"
    "                         takes one command a line: frame (the output frames so far),\n"
    "                         cc CC VALUE (a control change, channel 1, at the start of\n"
    "                         the next block; answers its frame), quit. Ends on 'quit',\n"
    "                         on closing the window, SIGINT or SIGTERM: the editor\n"
    "                         closes, then the chunk is saved\n";

namespace {

// Succeeds only when from_chars read a number and used every character, so "12x", "" and " 12"
// fail; an integer beyond T's range fails with result_out_of_range.
template <typename T>
bool parse_number(std::string_view text, T& value) {
  const char* end = text.data() + text.size();
  const auto [stop, code] = std::from_chars(text.data(), end, value);
  return code == std::errc() && stop == end;
}

// Both bounds are inclusive; `value` may already be overwritten when the range check fails, so
// callers use it only on true.
bool parse_int(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& value) {
  return parse_number(text, value) && value >= low && value <= high;
}

// "A<sep>B..." split into exactly `count` fields.
bool split(std::string_view text, char separator, std::size_t count, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t start = 0;
  // Every separator ends a field, so "3/" gives "3" and an empty field (which then fails to
  // parse), and "4/4/4" gives three fields.
  while (true) {
    const std::size_t at = text.find(separator, start);
    fields.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  // The fields are kept even on false, but callers stop at false and never read them.
  return fields.size() == count;
}

}  // namespace

std::optional<host_options> parse_host_options(const std::vector<std::string>& arguments, std::string& error) {
  host_options options;
  std::vector<std::string> positional;
  std::vector<std::string_view> fields;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // rfind at position 0 tests the prefix, so a lone "-" or "-x" is taken as a file name rather
    // than an option.
    if (argument.rfind("--", 0) != 0) {
      positional.push_back(argument);
      continue;
    }
    if (argument == "--info") {
      options.info = true;
      continue;
    }
    if (argument == "--threads") {
      options.own_threads = true;
      continue;
    }
    if (argument == "--real-time") {
      options.real_time = true;
      continue;
    }
    if (argument == "--hold") {
      options.hold = true;
      continue;
    }
    if (argument == "--editor") {
      options.editor = true;
      continue;
    }
    // A valued option as the last argument fails here before its name is checked, so an unknown
    // option at the very end reports that it needs a value.
    if (i + 1 >= arguments.size()) {
      error = argument + " needs a value";
      return std::nullopt;
    }
    // The value is consumed even when it begins with "--", so "--program --info" fails as a bad
    // program.
    const std::string& value = arguments[++i];
    std::int64_t number = 0;
    if (argument == "--block") {
      if (!parse_int(value, 1, 65536, number)) {
        error = "bad block size '" + value + "'";
        return std::nullopt;
      }
      options.block_size = static_cast<std::int32_t>(number);
    } else if (argument == "--tempo") {
      double bpm = 0;
      // from_chars accepts "inf" and "nan"; isfinite rejects both, leaving tempos in (0, 999].
      if (!parse_number(std::string_view(value), bpm) || !std::isfinite(bpm) || bpm <= 0 || bpm > 999) {
        error = "bad tempo '" + value + "'";
        return std::nullopt;
      }
      options.tempo = bpm;
    } else if (argument == "--signature") {
      std::int64_t numerator = 0, denominator = 0;
      // "3/8" gives numerator 3 and denominator 8; both must lie in 1..64.
      if (!split(value, '/', 2, fields) || !parse_int(fields[0], 1, 64, numerator) ||
          !parse_int(fields[1], 1, 64, denominator)) {
        error = "bad time signature '" + value + "'";
        return std::nullopt;
      }
      options.numerator = static_cast<std::int32_t>(numerator);
      options.denominator = static_cast<std::int32_t>(denominator);
    } else if (argument == "--program") {
      if (!parse_int(value, 0, 1 << 20, number)) {
        error = "bad program '" + value + "'";
        return std::nullopt;
      }
      options.program = static_cast<std::int32_t>(number);
    } else if (argument == "--param") {
      std::int64_t index = 0;
      float level = 0;
      // The negated form rejects NaN, which fails both comparisons, as well as values outside
      // 0..1.
      if (!split(value, '=', 2, fields) || !parse_int(fields[0], 0, 1 << 20, index) ||
          !parse_number(fields[1], level) || !(level >= 0.0f && level <= 1.0f)) {
        error = "bad parameter setting '" + value + "' (INDEX=VALUE, VALUE 0..1)";
        return std::nullopt;
      }
      options.parameters.push_back({static_cast<std::int32_t>(index), level});
    } else if (argument == "--cc") {
      std::int64_t frame = 0, controller = 0, level = 0;
      // "100:7:64" gives frame 100, controller 7, value 64; frames may reach 2^40.
      if (!split(value, ':', 3, fields) || !parse_int(fields[0], 0, std::int64_t{1} << 40, frame) ||
          !parse_int(fields[1], 0, 127, controller) || !parse_int(fields[2], 0, 127, level)) {
        error = "bad control change '" + value + "' (FRAME:CC:VALUE)";
        return std::nullopt;
      }
      midi_control_change change;
      change.frame = static_cast<std::size_t>(frame);
      change.controller = static_cast<std::uint8_t>(controller);
      change.value = static_cast<std::uint8_t>(level);
      options.changes.push_back(change);
    } else if (argument == "--save-chunk") {
      options.save_chunk = value;
    } else if (argument == "--load-chunk") {
      options.load_chunk = value;
    } else if (argument == "--hold-until") {
      options.hold_until = value;
    } else if (argument == "--instances") {
      if (!parse_int(value, 1, 16, number)) {
        error = "bad instance count '" + value + "'";
        return std::nullopt;
      }
      options.instances = static_cast<std::int32_t>(number);
    } else {
      error = "unknown option " + argument;
      return std::nullopt;
    }
  }
  if (options.hold && options.own_threads) {
    error = "--hold keeps every instance on the main thread; leave out --threads";
    return std::nullopt;
  }
  // Default instances is 1, so an explicit "--instances 1" still passes with --editor.
  if (options.editor && (options.instances != 1 || options.own_threads || options.hold || !options.hold_until.empty())) {
    error = "--editor runs one instance on the main thread; leave out --instances, --threads, --hold and --hold-until";
    return std::nullopt;
  }
  // One name is the plug-in alone, three are plug-in, input and output; two fail, which keeps
  // input and output both present or both absent.
  if (positional.size() != 1 && positional.size() != 3) {
    error = "wrong number of files";
    return std::nullopt;
  }
  options.plugin = positional[0];
  if (positional.size() == 3) {
    options.input = positional[1];
    options.output = positional[2];
  }
  // stable_sort keeps changes at the same frame in the order given, and the processing loop needs
  // them in frame order.
  std::stable_sort(options.changes.begin(), options.changes.end(),
                   [](const midi_control_change& a, const midi_control_change& b) { return a.frame < b.frame; });
  return options;
}

}  // namespace yelt::vst2host
