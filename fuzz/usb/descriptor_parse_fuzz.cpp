// Configuration and string descriptors as a device may return them: the
// driver's walk must stay inside the bytes received, whatever the lengths,
// totals and counts say.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/support/fuzz_reached.h"
#include "sim/interface_descriptors.h"
#include "usb/descriptor_parse.h"
#include "usb/string_descriptor.h"

namespace {

void parse_exact(const std::vector<std::uint8_t>& bytes, const usb::parse_options& options) {
  std::vector<std::uint8_t> exact(bytes);
  exact.shrink_to_fit();
  const usb::configuration_parse p = usb::parse_configuration(exact.data(), exact.size(), options);
  if (p.interfaces.size() > p.capacity) __builtin_trap();
  std::u16string text = usb::decode_string_descriptor(exact.data(), exact.size());
  if (text.size() > usb::device_string_characters) __builtin_trap();
  usb::strip_trailing_blanks(text);
  (void)usb::first_language_id(exact.data(), exact.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  usb::parse_options options;
  const std::uint8_t mode = data[0];
  options.rate_hz = (mode & 0x3) == 0 ? 44100 : (mode & 0x3) == 1 ? 48000 : (mode & 0x3) == 2 ? 96000 : 32000;
  options.recording = (mode & 0x4) == 0;
  options.disable_playback = (mode & 0x8) != 0;
  options.disable_midi = (mode & 0x10) != 0;
  // A good set mutated by the input, and the input as a set of its own.
  static const sim::descriptor_set good = sim::build_configuration(sim::interface_options{});
  sim::descriptor_set set = good;
  sim::mutate_descriptor_set(set, data + 1, size - 1);
  fuzz_support::reached();
  parse_exact(set.serialize(), options);
  parse_exact(std::vector<std::uint8_t>(data + 1, data + size), options);
  return 0;
}
