/*
 * Turns text into host settings: command-line arguments into host_options, comma-separated
 * interface descriptions into attach_spec, input source names into input_choice, and control lines
 * into control_command. Each parser returns nothing and fills error with a short usage message at
 * the first bad part. Every number is checked whole against a range, and every text against a
 * length cap. The attach parser starts from the named model's defaults and applies each option
 * over them in order, so a later option overrides an earlier one.
 */
#include "sim/host/host_options.h"

#include <charconv>
#include <cmath>

namespace sim::host {
namespace {

// Cap on a whole argument, attach description, control line and wav input text.
constexpr std::size_t max_text = 4096;

// Always yields at least one part: empty text gives one empty part, and adjacent separators give
// an empty part between them, e.g. "a//b" splits into "a", "", "b".
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Runs of spaces and tabs separate words and no empty word is produced, so "  list  " gives just
// "list".
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> all;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) all.push_back(text.substr(start, i - start));
  }
  return all;
}

// A whole unsigned number in [low, high]; "0x" for hex.
template <typename T>
bool number(std::string_view text, T low, T high, T& out) {
  // The prefix is taken only when a digit could follow, so "0x" alone stays decimal and fails;
  // "0x1F" becomes 31.
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  unsigned long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars into an unsigned type rejects signs, and the end check rejects trailing text such
  // as "440.5" or "12 ".
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  // The range check comes before the cast, so the value fits T whenever the caller's high does.
  if (value < static_cast<unsigned long long>(low) || value > static_cast<unsigned long long>(high)) return false;
  out = static_cast<T>(value);
  return true;
}

bool frequency(std::string_view text, double& out) {
  std::uint32_t hz = 0;
  if (!number<std::uint32_t>(text, 1, 96000, hz)) return false;
  out = hz;
  return true;
}

// A printable text without separators that matter to a device's ids.
bool plain_text(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text)
    if (c <= ' ' || c > '~' || c == ',' || c == '\\') return false;
  return true;
}

// std::nullopt converts to any optional, so one helper serves every parser's failure.
std::nullopt_t fail(std::string& error, std::string text) {
  error = std::move(text);
  return std::nullopt;
}

bool apply_variant(std::string_view key, std::string_view value, attach_spec& spec, std::string& error) {
  interface_options& o = spec.options;
  if (key == "serial") {
    // Each failure assigns error and yields false through the comma operator.
    if (!plain_text(value)) return error = "serial: printable text without spaces or commas", false;
    o.serial = std::string(value);
  } else if (key == "input") {
    auto input = parse_input_choice(value, error);
    if (!input) return false;
    spec.input = *input;
  } else if (key == "script") {
    if (value.empty()) return error = "script: a file name", false;
    spec.script_path = std::string(value);
  } else if (key == "param") {
    const std::size_t colon = value.find(':');
    std::uint32_t number_value = 0;
    // The name before the first colon must be plain text, the number after it may be decimal or
    // hex, and at most 32 params are kept.
    if (colon == std::string_view::npos || !plain_text(value.substr(0, colon)) || colon > 63 ||
        !number<std::uint32_t>(value.substr(colon + 1), 0, 0xFFFFFFFFu, number_value) || spec.parameters.size() >= 32)
      return error = "param: <name>:<32-bit number>, at most 32", false;
    spec.parameters.emplace_back(std::string(value.substr(0, colon)), number_value);
  } else if (key == "calibration") {
    if (value == "success") spec.calibration = calibration_outcome::success;
    else if (value == "failure") spec.calibration = calibration_outcome::failure;
    else return error = "calibration: success or failure", false;
  } else if (key == "format") {
    const auto parts = split(value, '/');
    std::uint8_t size = 0;
    std::uint8_t bits = 0;
    // The sample must fit its container: "3/24" passes, while "2/24" fails since 24 bits exceed
    // 2*8.
    if (parts.size() != 2 || !number<std::uint8_t>(parts[0], 2, 4, size) || !number<std::uint8_t>(parts[1], 16, 32, bits) ||
        bits > size * 8)
      return error = "format: <bytes 2..4>/<bits 16..32>", false;
    o.with_format(size, bits);
  } else if (key == "rates") {
    std::vector<std::uint32_t> rates;
    for (std::string_view part : split(value, '/')) {
      std::uint32_t rate = 0;
      // The count is checked before each push, so a seventeenth rate fails.
      if (!number<std::uint32_t>(part, 8000, 384000, rate) || rates.size() >= 16)
        return error = "rates: up to 16 rates 8000..384000 separated by /", false;
      rates.push_back(rate);
    }
    o.with_rates(std::move(rates));
  } else if (key == "range") {
    const auto parts = split(value, '-');
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    // Equal bounds are allowed, e.g. "48000-48000".
    if (parts.size() != 2 || !number<std::uint32_t>(parts[0], 8000, 384000, low) ||
        !number<std::uint32_t>(parts[1], 8000, 384000, high) || low > high)
      return error = "range: <low>-<high> in 8000..384000", false;
    o.with_rate_range(low, high);
  } else if (key == "channels") {
    const auto parts = split(value, '/');
    std::uint8_t out = 0;
    std::uint8_t in = 0;
    if (parts.size() != 2 || !number<std::uint8_t>(parts[0], 1, 8, out) || !number<std::uint8_t>(parts[1], 1, 8, in))
      return error = "channels: <output 1..8>/<input 1..8>", false;
    o.with_channels(out, in);
  } else {
    return error = "unknown option: " + std::string(key), false;
  }
  return true;
}

bool apply_flag(std::string_view flag, attach_spec& spec, std::string& error) {
  if (flag == "no-frequency-control") spec.options.without_frequency_control();
  else if (flag == "one-alternate") spec.options.with_one_alternate_setting();
  else if (flag == "no-input") spec.options.without_input();
  else if (flag == "no-midi") spec.options.midi_jacks = 0;
  else if (flag == "no-hid") spec.options.hid = false;
  else return error = "unknown option: " + std::string(flag), false;
  return true;
}

}  // namespace

std::optional<input_choice> parse_input_choice(std::string_view text, std::string& error) {
  input_choice choice;
  if (text == "loopback") {
    choice.source = input_choice::kind::loopback;
  } else if (text == "silence") {
    choice.source = input_choice::kind::silence;
  } else if (text.substr(0, 5) == "sine:") {
    choice.source = input_choice::kind::sine;
    if (!frequency(text.substr(5), choice.frequency)) return fail(error, "sine:<hz 1..96000>");
  } else if (text.substr(0, 4) == "wav:" && text.size() > 4 && text.size() <= max_text) {
    choice.source = input_choice::kind::wav;
    choice.wav_path = std::string(text.substr(4));
  } else {
    return fail(error, "input: loopback, silence, sine:<hz> or wav:<file>");
  }
  return choice;
}

std::optional<attach_spec> parse_attach_spec(std::string_view text, std::string& error) {
  if (text.empty() || text.size() > max_text) return fail(error, "an interface: m9v or p34e, then options");
  const auto parts = split(text, ',');
  attach_spec spec;
  // parts[0] always exists because split never returns an empty list.
  if (parts[0] == "m9v") spec.options = interface_options::for_model(interface_model::m9v);
  else if (parts[0] == "p34e") spec.options = interface_options::for_model(interface_model::p34e);
  else return fail(error, "model: m9v or p34e");
  for (std::size_t i = 1; i < parts.size(); ++i) {
    // A part with no '=' is a flag; otherwise it splits at the first '=', so a value may itself
    // contain '='.
    const std::size_t equals = parts[i].find('=');
    const bool ok = equals == std::string_view::npos
                        ? apply_flag(parts[i], spec, error)
                        : apply_variant(parts[i].substr(0, equals), parts[i].substr(equals + 1), spec, error);
    if (!ok) return std::nullopt;
  }
  return spec;
}

std::optional<host_options> parse_host_options(std::span<const std::string> args, std::string& error) {
  host_options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A flag given as the last argument has no value and falls through to the unknown-argument
    // error.
    const bool has_value = i + 1 < args.size();
    if (arg == "--root" && has_value) {
      options.root = args[++i];
      if (options.root.empty()) return fail(error, "--root: a folder");
    } else if (arg == "--attach" && has_value) {
      auto spec = parse_attach_spec(args[++i], error);
      if (!spec) return std::nullopt;
      // The description is parsed before the count is checked, so a bad seventeenth description
      // reports its own error first.
      if (options.attach.size() >= 16) return fail(error, "at most 16 interfaces");
      options.attach.push_back(std::move(*spec));
    } else {
      return fail(error, "unknown argument: " + arg.substr(0, 64));
    }
  }
  return options;
}

std::optional<control_command> parse_control_command(std::string_view text, std::string& error) {
  if (text.size() > max_text) return fail(error, "command too long");
  const auto w = words(text);
  if (w.empty()) return fail(error, "a command: attach, detach, input, script, fault, clear-faults, state, received, packets, list, stats, floor");
  control_command c;
  // Parses the device number into c.device, 1..1000; it runs only after the verb and word count
  // matched, since it sits last in each condition.
  auto device = [&](std::size_t at) { return w.size() > at && number<std::uint32_t>(w[at], 1, 1000, c.device); };
  const std::string_view verb = w[0];
  if (verb == "list" && w.size() == 1) {
    c.action = control_command::verb::list;
  } else if (verb == "stats" && w.size() == 1) {
    c.action = control_command::verb::stats;
  } else if (verb == "floor" && w.size() == 3) {
    c.action = control_command::verb::floor;
    std::uint64_t from = 0, to = 0;
    // Capping at INT64_MAX lets both times be cast to int64_t below without changing value; a from
    // equal to to is allowed.
    constexpr std::uint64_t most = INT64_MAX;
    if (!number<std::uint64_t>(w[1], 0, most, from) || !number<std::uint64_t>(w[2], 0, most, to) || from > to)
      return fail(error, "floor: two times in nanoseconds, the first not after the second");
    c.from_ns = static_cast<std::int64_t>(from);
    c.to_ns = static_cast<std::int64_t>(to);
  } else if (verb == "attach" && w.size() == 2) {
    c.action = control_command::verb::attach;
    auto spec = parse_attach_spec(w[1], error);
    if (!spec) return std::nullopt;
    c.spec = std::move(*spec);
  } else if (verb == "detach" && w.size() == 2 && device(1)) {
    c.action = control_command::verb::detach;
  } else if (verb == "input" && w.size() == 3 && device(1)) {
    c.action = control_command::verb::input;
    auto input = parse_input_choice(w[2], error);
    if (!input) return std::nullopt;
    c.input = *input;
  } else if (verb == "script" && w.size() == 3 && device(1)) {
    c.action = control_command::verb::script;
    c.path = std::string(w[2]);
  } else if (verb == "fault" && (w.size() == 4 || w.size() == 5) && device(1)) {
    c.action = control_command::verb::fault;
    c.fault_kind = std::string(w[2]);
    if (c.fault_kind != "stall" && c.fault_kind != "nak" && c.fault_kind != "error")
      return fail(error, "fault: stall, nak or error");
    if (!number<std::uint8_t>(w[3], 0, 0xFF, c.endpoint)) return fail(error, "fault: an endpoint address");
    if (w.size() == 5) {
      std::uint32_t count = 0;
      // "always" is stored as -1; with four words the count keeps its default.
      if (w[4] == "always") c.count = -1;
      else if (number<std::uint32_t>(w[4], 1, 1000000, count)) c.count = static_cast<std::int32_t>(count);
      else return fail(error, "fault: a count or always");
    }
  } else if (verb == "clear-faults" && w.size() == 2 && device(1)) {
    c.action = control_command::verb::clear_faults;
  } else if (verb == "state" && w.size() == 2 && device(1)) {
    c.action = control_command::verb::state;
  } else if (verb == "received" && w.size() == 2 && device(1)) {
    c.action = control_command::verb::received;
  } else if (verb == "packets" && w.size() == 2 && device(1)) {
    c.action = control_command::verb::packets;
  } else {
    // The echoed verb is cut to 32 characters, as unknown arguments are cut to 64.
    return fail(error, "unknown command or wrong arguments: " + std::string(verb.substr(0, 32)));
  }
  return c;
}

}  // namespace sim::host
