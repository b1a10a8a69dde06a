/*
 * Turns the command-line words into an options value, or nothing when any word is wrong. Flag
 * words stand alone, while every other word takes the next argument as its value, checked for form
 * and range. After the loop, the options are checked together: streaming words without --stream,
 * and --list with --stream, fail the parse. A stream without --rate gets 48000 Hz, and a plug-in
 * forces pass-through. usage() gives the matching help text.
 */
#include "tools/asiohost/command_line.h"

#include <charconv>
#include <string_view>

namespace asiohost {
namespace {

// Upper bound for --rate, read as a whole number through whole(), so a fractional rate such as
// "44100.5" fails.
constexpr double highest_rate = 1000000.0;
constexpr double longest_run_seconds = 3600.0;
constexpr std::int32_t largest_frames = 1 << 16;
constexpr long largest_program = 1 << 16;
constexpr long most_allowed_dropouts = 1L << 30;

// A whole decimal number in [low, high].
bool whole(std::string_view text, long low, long high, long& value) {
  // The whole text must be consumed, so "48k" fails at the 'k'. A leading '-' parses and is then
  // judged by the range; a leading '+' fails.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// A decimal number in (0, high].
bool positive(std::string_view text, double high, double& value) {
  // Fixed format accepts no exponent, so "1e3" stops at the 'e' and fails; "0" fails the positive
  // test.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  return error == std::errc() && end == text.data() + text.size() && value > 0 && value <= high;
}

bool read_size(std::string_view text, options& chosen) {
  if (text == "smallest") {
    chosen.size = size_choice::smallest;
  } else if (text == "preferred") {
    chosen.size = size_choice::preferred;
  } else if (text == "largest") {
    chosen.size = size_choice::largest;
  } else {
    long frames = 0;
    // A frame count outside 1..65536 fails the parse, as does any word other than the three names.
    if (!whole(text, 1, largest_frames, frames)) return false;
    chosen.size = size_choice::frames;
    chosen.frames = static_cast<std::int32_t>(frames);
  }
  return true;
}

bool read_signal(std::string_view text, options& chosen) {
  // Any non-empty text other than the two signal names is taken as a file path to play, e.g.
  // "tone.wav".
  if (text.empty()) return false;
  if (text == "counter") {
    chosen.signal = signal_kind::counter;
  } else if (text == "through") {
    chosen.signal = signal_kind::pass_through;
  } else {
    chosen.signal = signal_kind::samples;
    chosen.play_path = text;
  }
  return true;
}

}  // namespace

std::optional<options> parse_options(std::span<const std::string> arguments) {
  options chosen;
  bool seconds_given = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view word = arguments[i];
    if (word == "--list") {
      chosen.list_only = true;
      continue;
    }
    if (word == "--no-panel") {
      chosen.control_panel = false;
      continue;
    }
    if (word == "--stream") {
      chosen.stream = true;
      continue;
    }
    if (word == "--floor-rule") {
      chosen.floor_rule = true;
      continue;
    }
    if (word == "--until-closed") {
      chosen.until_closed = true;
      continue;
    }
    // A word that takes a value but comes last fails the parse; an unknown word also fails, at the
    // final else.
    if (i + 1 >= arguments.size()) return std::nullopt;
    const std::string& value = arguments[++i];
    bool read = true;
    if (word == "--driver") {
      chosen.driver = value;
    } else if (word == "--rate") {
      long rate = 0;
      read = whole(value, 1, static_cast<long>(highest_rate), rate);
      // The rate is stored even when it was out of range; the parse then returns nothing, so the
      // stored value is never seen.
      chosen.new_rate = static_cast<double>(rate);
      chosen.rate_given = true;
    } else if (word == "--size") {
      read = read_size(value, chosen);
    } else if (word == "--seconds") {
      read = positive(value, longest_run_seconds, chosen.seconds);
      seconds_given = true;
    } else if (word == "--play") {
      read = read_signal(value, chosen);
    } else if (word == "--received") {
      chosen.received_path = value;
    } else if (word == "--sent") {
      chosen.sent_path = value;
    } else if (word == "--expect") {
      chosen.expect_path = value;
    } else if (word == "--allow-dropouts") {
      long allowed = 0;
      read = whole(value, 0, most_allowed_dropouts, allowed);
      chosen.allowed_dropouts = static_cast<std::uint64_t>(allowed);
    } else if (word == "--machine") {
      chosen.machine = value;
    } else if (word == "--plugin") {
      chosen.plugin = value;
    } else if (word == "--program") {
      long program = 0;
      read = whole(value, 0, largest_program, program);
      chosen.program = static_cast<std::int32_t>(program);
    } else {
      read = false;
    }
    // An empty value fails for every word, paths and --driver included.
    if (!read || value.empty()) return std::nullopt;
  }
  if (!chosen.stream) {
    // Streaming words make sense only when streaming.
    const options walk;
    // Compares against default options, so a streaming word set to its default value (e.g. --size
    // preferred or --program 0) is not caught.
    if (chosen.size != walk.size || chosen.seconds != walk.seconds || chosen.signal != walk.signal ||
        !chosen.received_path.empty() || !chosen.sent_path.empty() || !chosen.expect_path.empty() ||
        !chosen.machine.empty() || chosen.allowed_dropouts != walk.allowed_dropouts || chosen.floor_rule || !chosen.plugin.empty() ||
        chosen.program || chosen.until_closed)
      return std::nullopt;
  } else if (chosen.list_only) {
    return std::nullopt;
  } else if (!chosen.rate_given) {
    chosen.new_rate = 48000.0;
  }
  // --until-closed runs for up to an hour unless --seconds was also given.
  if (chosen.until_closed && !seconds_given) chosen.seconds = longest_run_seconds;
  // A zero program counts as not given, so "--program 0" without --plugin passes.
  if (chosen.program && chosen.plugin.empty()) return std::nullopt;
  // The plug-in takes the inputs: it plays nothing else.
  if (!chosen.plugin.empty()) {
    // A plug-in with a file to play fails; with --play counter it is silently turned into
    // pass-through.
    if (chosen.signal == signal_kind::samples) return std::nullopt;
    chosen.signal = signal_kind::pass_through;
  }
  return chosen;
}

const char* usage() {
  return "usage: asiohost [--list] [--driver NAME] [--rate HZ] [--no-panel]\n"
         "       asiohost --stream [--driver NAME] [--rate HZ] [--size smallest|preferred|largest|FRAMES]\n"
         "                [--seconds S] [--until-closed] [--play counter|through|FILE.wav] [--received FILE.wav] [--sent FILE.wav]\n"
         "                [--expect FILE.wav] [--allow-dropouts N] [--floor-rule]\n"
         "                [--machine m9v|p34e[,OPTION...]]\n"
         "                [--plugin FILE [--program N]]";
}

}  // namespace asiohost
