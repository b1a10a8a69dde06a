// The configuration walk over the simulated interface's variants and over
// hostile descriptor sets (run under AddressSanitizer: every set is copied
// into a buffer of exactly the bytes received).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/sample_rates.h"
#include "sim/interface_descriptors.h"
#include "usb/descriptor_parse.h"

namespace usb_test {
namespace {

using namespace common;
using usb::parse_configuration;
using usb::parse_options;

usb::configuration_parse parse_bytes(const std::vector<std::uint8_t>& bytes, const parse_options& options = {}) {
  // The copy holds exactly the received bytes and shrink_to_fit asks for the capacity to match the
  // size, so a parser read one byte past the end falls outside the heap block where
  // AddressSanitizer can report it.
  std::vector<std::uint8_t> exact(bytes);
  exact.shrink_to_fit();
  return parse_configuration(exact.data(), exact.size(), options);
}

// serialize() yields the bytes a device would send for the set, including any length, total or
// truncation overrides a test has applied.
usb::configuration_parse parse_set(const sim::descriptor_set& set, const parse_options& options = {}) {
  return parse_bytes(set.serialize(), options);
}

// Index of the n-th descriptor of a type whose body starts with `subtype` (-1: any).
std::size_t nth(const sim::descriptor_set& set, std::uint8_t type, int subtype, int n) {
  // Counts matches down with n-- so that n = 0 returns the first match; body.at(0) throws
  // std::out_of_range on an empty body instead of reading past it.
  for (std::size_t i = 0; i < set.items.size(); ++i)
    if (set.items[i].type == type && (subtype < 0 || set.items[i].body.at(0) == subtype) && n-- == 0) return i;
  // Index 0 is still returned so the caller keeps a usable index; the test is already marked
  // failed.
  ADD_FAILURE() << "no such descriptor";
  return 0;
}

// Standard USB descriptor type codes: class-specific interface, class-specific endpoint, endpoint
// and interface.
constexpr std::uint8_t cs_interface = 0x24, cs_endpoint = 0x25, endpoint = 5, interface = 4;

// Index of the n-th format descriptor of the streaming interfaces.
std::size_t format(const sim::descriptor_set& set, int n) {
  bool streaming = false;
  for (std::size_t i = 0; i < set.items.size(); ++i) {
    // Each interface descriptor resets the flag, so the class-specific descriptors that follow are
    // attributed to the latest interface; subclass 2 in body[4] marks audio streaming.
    if (set.items[i].type == interface) streaming = set.items[i].body.at(4) == 2;
    // Subtype 2 selects format descriptors, so general descriptors and control-interface
    // descriptors with the same type are skipped.
    if (streaming && set.items[i].type == cs_interface && set.items[i].body.at(0) == 2 && n-- == 0) return i;
  }
  ADD_FAILURE() << "no such format descriptor";
  return 0;
}

// Returns the first parsed stream for the direction, or nullptr when the parse made none.
const usb::audio_stream* stream(const usb::configuration_parse& p, std::uint32_t direction) {
  for (const auto& s : p.streams)
    if (s.wire.direction == direction) return &s;
  return nullptr;
}

// container and valid are bit widths; the masks are compared bit for bit with the parser's wire
// description.
struct expected_stream {
  std::uint8_t alternate;
  std::uint32_t container, valid, rate, channels, rate_mask, format_mask;
  bool frequency_control;
};

// An empty output or input means the parse must create no stream for that direction.
struct variant_case {
  std::string name;
  sim::interface_options options;
  parse_options parse;
  std::optional<expected_stream> output, input;
};

sim::interface_options defaults() { return {}; }

TEST(DescriptorParse, SimulatedVariants) {
  const std::uint32_t both = rate_bit_44100 | rate_bit_48000;
  // The braced parse_options set, in order, the default rate, recording and disable_playback. The
  // format masks follow the cases: 16-bit gives 0x1, 24-bit 0x2, 24 in 32 0x4 and 32-bit 0x8.
  std::vector<variant_case> cases = {
      {"default", defaults(), {}, expected_stream{1, 24, 24, 44100, 2, both, 0x2, true},
       expected_stream{1, 24, 24, 44100, 2, both, 0x2, true}},
      {"16-bit", defaults().with_format(2, 16), {}, expected_stream{1, 16, 16, 44100, 2, both, 0x1, true},
       expected_stream{1, 16, 16, 44100, 2, both, 0x1, true}},
      {"32-bit", defaults().with_format(4, 32), {}, expected_stream{1, 32, 32, 44100, 2, both, 0x8, true},
       expected_stream{1, 32, 32, 44100, 2, both, 0x8, true}},
      {"24 in 32", defaults().with_format(4, 24), {}, expected_stream{1, 32, 24, 44100, 2, both, 0x4, true},
       expected_stream{1, 32, 24, 44100, 2, both, 0x4, true}},
      {"def_sr 48000", defaults(), {48000}, expected_stream{1, 24, 24, 48000, 2, both, 0x2, true},
       expected_stream{1, 24, 24, 48000, 2, both, 0x2, true}},
      {"def_sr 32000 not offered", defaults(), {32000}, std::nullopt, std::nullopt},
      {"continuous range", defaults().with_rate_range(8000, 96000), {},
       expected_stream{1, 24, 24, 44100, 2, 0x3F, 0x2, true}, expected_stream{1, 24, 24, 44100, 2, 0x3F, 0x2, true}},
      {"no frequency control", defaults().without_frequency_control(), {},
       expected_stream{1, 24, 24, 44100, 2, both, 0x2, false}, expected_stream{1, 24, 24, 44100, 2, both, 0x2, false}},
      {"asymmetric channels", defaults().with_channels(4, 2), {}, expected_stream{1, 24, 24, 44100, 4, both, 0x2, true},
       expected_stream{1, 24, 24, 44100, 2, both, 0x2, true}},
      {"no input", defaults().without_input(), {}, expected_stream{1, 24, 24, 44100, 2, both, 0x2, true},
       std::nullopt},
      {"recording 0", defaults(), {44100, false}, expected_stream{1, 24, 24, 44100, 2, both, 0x2, true},
       std::nullopt},
      {"disable_playback 1", defaults(), {44100, true, true}, std::nullopt,
       expected_stream{1, 24, 24, 44100, 2, both, 0x2, true}},
      // No wire conversion exists for 1-byte samples, nor a stream of 0 channels.
      {"subframe 1", defaults().with_format(1, 8).with_one_alternate_setting(), {}, std::nullopt, std::nullopt},
      {"0 channels", defaults().with_channels(0, 0).with_one_alternate_setting(), {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = parse_set(sim::build_configuration(c.options), c.parse);
    const sim::interface_layout layout = sim::layout_of(c.options);
    // Output uses OUT endpoint 1 and input IN endpoint 2; bit 7 of the address marks the IN
    // direction.
    for (auto [want, direction, number, address] :
         {std::tuple{c.output, usb::format_direction_output, layout.output_interface, std::uint8_t{0x01}},
          std::tuple{c.input, usb::format_direction_input, layout.input_interface, std::uint8_t{0x82}}}) {
      const usb::audio_stream* got = stream(p, direction);
      // A stream that is present when none was expected, or missing when one was, ends the whole
      // test, since the field checks below would dereference it.
      ASSERT_EQ(got != nullptr, want.has_value()) << "direction " << direction;
      if (!got) continue;
      EXPECT_EQ(got->interface_number, number);
      EXPECT_EQ(got->endpoint_address, address);
      EXPECT_EQ(got->alternate_setting, want->alternate);
      EXPECT_EQ(got->wire.kind, usb::format_kind_pcm);
      EXPECT_EQ(got->wire.container_bits, want->container);
      EXPECT_EQ(got->wire.valid_bits, want->valid);
      EXPECT_EQ(got->wire.rate, want->rate);
      EXPECT_EQ(got->wire.channels, want->channels);
      EXPECT_EQ(got->wire.rate_mask, want->rate_mask);
      EXPECT_EQ(got->wire.sample_format_mask, want->format_mask);
      EXPECT_EQ(got->frequency_control, want->frequency_control);
      bool in_table = false;
      // Every created stream must also be listed in the interface table at the alternate setting
      // it chose.
      for (const auto& e : p.interfaces) in_table |= e.number == number && e.alternate_setting == want->alternate;
      EXPECT_TRUE(in_table);
    }
    // Catches extra streams, such as a second stream for one direction, that the per-direction
    // lookup would not see.
    EXPECT_EQ(p.streams.size(), std::size_t{c.output.has_value()} + std::size_t{c.input.has_value()});
  }
}

TEST(DescriptorParse, InterfaceTableMidiAndHid) {
  const auto p = parse_set(sim::build_configuration(defaults()));
  // Control, output and input (their streaming alternate settings), MIDI, HID.
  ASSERT_EQ(p.capacity, 5u);
  ASSERT_EQ(p.interfaces.size(), 5u);
  // Pairs of interface number and alternate setting; the streaming interfaces are listed at
  // setting 1, not at their idle setting 0.
  const std::uint8_t want[5][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 0}, {4, 0}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(p.interfaces[i].number, want[i][0]);
    EXPECT_EQ(p.interfaces[i].alternate_setting, want[i][1]);
  }
  ASSERT_EQ(p.midi_endpoints.size(), 2u);
  EXPECT_EQ(p.midi_endpoints[0].endpoint_address, 0x03);
  EXPECT_EQ(p.midi_endpoints[0].jacks, std::vector<std::uint8_t>{1});
  EXPECT_EQ(p.midi_endpoints[1].endpoint_address, 0x84);
  EXPECT_EQ(p.midi_endpoints[1].jacks, std::vector<std::uint8_t>{3});
  ASSERT_EQ(p.hid_endpoints.size(), 1u);
  EXPECT_EQ(p.hid_endpoints[0].endpoint_address, 0x85);

  // With MIDI disabled, interface 3 disappears from the table as well as its endpoints.
  parse_options no_midi;
  no_midi.disable_midi = true;
  const auto without = parse_set(sim::build_configuration(defaults()), no_midi);
  EXPECT_TRUE(without.midi_endpoints.empty());
  for (const auto& e : without.interfaces) EXPECT_NE(e.number, 3);
}

// The rates of every alternate setting count, before and after the chosen one.
TEST(DescriptorParse, RateMaskIsTheUnionOfAlternateSettings) {
  sim::descriptor_set set = sim::build_configuration(defaults().with_rates({44100, 48000}));
  // The output's second alternate setting offers 88200 and 96000 only.
  set.items[format(set, 1)].body = sim::body_writer().u8(2).u8(1).u8(2).u8(2).u8(16).u8(2).u24(88200).u24(96000).take();
  auto& packet = set.items[nth(set, endpoint, -1, 1)].body;  // room for 96 stereo 16-bit frames
  // wMaxPacketSize is little-endian: 0x90 | 0x01 << 8 = 400 bytes, which covers 96 frames × 2
  // channels × 2 bytes = 384.
  packet[2] = 0x90;
  packet[3] = 0x01;
  const std::uint32_t all = rate_bit_44100 | rate_bit_48000 | rate_bit_88200 | rate_bit_96000;
  // 96000 is offered only by setting 2, so choosing it moves the stream there and to 16 bits.
  // 44100 stays on setting 1 at 24 bits, yet the mask holds all four rates both times.
  for (std::uint32_t rate : {44100u, 96000u}) {
    SCOPED_TRACE(rate);
    const auto p = parse_set(set, {rate});
    const auto* out = stream(p, usb::format_direction_output);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->wire.rate_mask, all);
    EXPECT_EQ(out->alternate_setting, rate == 96000 ? 2 : 1);
    EXPECT_EQ(out->wire.container_bits, rate == 96000 ? 16u : 24u);
  }
}

// An output packet must fit the endpoint at every rate it is offered for.
TEST(DescriptorParse, OutputRatesBoundedByMaximumPacketSize) {
  struct packet_case {
    std::uint16_t max_packet;
    std::uint32_t mask;  // 0: nothing created
  };
  // Stereo 24-bit: 45 frames (44100) take 270 bytes, 48 frames (48000) 288.
  for (const packet_case c : {packet_case{288, rate_bit_44100 | rate_bit_48000}, {287, rate_bit_44100}, {269, 0}}) {
    SCOPED_TRACE(c.max_packet);
    sim::descriptor_set set = sim::build_configuration(defaults().with_one_alternate_setting());
    for (int n = 0; n < 2; ++n) {  // output and input endpoints
      auto& body = set.items[nth(set, endpoint, -1, n)].body;
      // Both endpoints get the same little-endian size, yet only the output stream depends on it.
      body[2] = static_cast<std::uint8_t>(c.max_packet);
      body[3] = static_cast<std::uint8_t>(c.max_packet >> 8);
    }
    const auto p = parse_set(set);
    const auto* out = stream(p, usb::format_direction_output);
    ASSERT_EQ(out != nullptr, c.mask != 0);
    if (out) {
      EXPECT_EQ(out->wire.rate_mask, c.mask);
    }
    // Input packets are bounded by the capture path, not here.
    ASSERT_NE(stream(p, usb::format_direction_input), nullptr);
  }
}

TEST(DescriptorParse, MoreInterfacesThanDeclaredStayInsideTheTable) {
  // The table holds the first declared interfaces (control, output, input in that order): 2 leaves
  // room for the output only, 3 for both streams. HID, interface 4, never fits.
  for (std::uint8_t declared : {0, 1, 2, 3}) {
    SCOPED_TRACE(int{declared});
    sim::descriptor_set set = sim::build_configuration(defaults());
    set.items[0].body[2] = declared;  // bNumInterfaces
    const auto p = parse_set(set);
    EXPECT_EQ(p.capacity, declared);
    EXPECT_LE(p.interfaces.size(), declared);
    // Interfaces beyond the room create nothing.
    for (const auto& s : p.streams) {
      bool in_table = false;
      for (const auto& e : p.interfaces) in_table |= e.number == s.interface_number;
      EXPECT_TRUE(in_table);
    }
    EXPECT_EQ(p.streams.size(), declared >= 3 ? 2u : declared == 2 ? 1u : 0u);
    EXPECT_TRUE(p.hid_endpoints.empty());
  }
}

// A listed interface met again with other alternate settings stays one entry.
TEST(DescriptorParse, RepeatedInterfaceIsOneEntry) {
  sim::descriptor_set set = sim::build_configuration(defaults());
  // The HID interface renumbered as the control interface.
  set.items[nth(set, interface, -1, 8)].body[0] = 0;
  const auto p = parse_set(set);
  std::size_t zeros = 0;
  for (const auto& e : p.interfaces) zeros += e.number == 0;
  EXPECT_EQ(zeros, 1u);
}

// change edits the set in place before it is serialized; streams is the count that must survive
// the edit.
struct hostile_case {
  std::string name;
  void (*change)(sim::descriptor_set&);
  std::size_t streams;  // audio streams still found
};

TEST(DescriptorParse, HostileSetsAreReadInsideTheirBytes) {
  // One alternate setting per stream, so a broken one leaves nothing behind.
  const std::vector<hostile_case> cases = {
      {"total longer than the bytes", [](sim::descriptor_set& s) { s.totals[0].override_value = 0xFFFF; }, 2},
      {"cut inside the input's format",
       [](sim::descriptor_set& s) { s.truncate_to = s.byte_offset(format(s, 1)) + 9; }, 1},
      {"zero length ends the walk", [](sim::descriptor_set& s) { s.items[format(s, 1)].length_override = 0; }, 1},
      {"length 1 ends the walk", [](sim::descriptor_set& s) { s.items[format(s, 1)].length_override = 1; }, 1},
      {"descriptor running past the end", [](sim::descriptor_set& s) { s.items.back().length_override = 200; }, 2},
      {"rate list longer than its descriptor",
       [](sim::descriptor_set& s) { s.items[format(s, 0)].body[5] = 40; }, 1},
      {"continuous range cut short",
       [](sim::descriptor_set& s) {
         // A count of 0 discrete rates means a continuous range, which needs two 3-byte values
         // after body[5], 12 body bytes in all; cutting the body to 8 leaves the range incomplete.
         auto& d = s.items[format(s, 0)];
         d.body[5] = 0;
         d.body.resize(8);
       },
       1},
      {"more endpoints declared than present",
       [](sim::descriptor_set& s) { s.items[nth(s, interface, -1, 2)].body[2] = 30; }, 2},
      {"no endpoints declared", [](sim::descriptor_set& s) { s.items[nth(s, interface, -1, 2)].body[2] = 0; }, 1},
      {"short endpoint descriptor", [](sim::descriptor_set& s) { s.items[nth(s, endpoint, -1, 0)].body.resize(3); }, 1},
      {"short interface descriptor", [](sim::descriptor_set& s) { s.items[nth(s, interface, -1, 4)].body.resize(4); },
       1},
      {"MIDI jack list longer than its descriptor",
       [](sim::descriptor_set& s) { s.items[nth(s, cs_endpoint, 1, 2)].body[1] = 60; }, 2},
      {"not a configuration", [](sim::descriptor_set& s) { s.items[0].type = 4; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh set, so edits never carry over between cases.
    sim::descriptor_set set = sim::build_configuration(defaults().with_one_alternate_setting());
    c.change(set);
    const auto p = parse_set(set);
    EXPECT_EQ(p.streams.size(), c.streams);
    // Holds for every hostile set: however many interface descriptors the bytes contain, the table
    // never grows beyond the declared count.
    EXPECT_LE(p.interfaces.size(), p.capacity);
  }
  // The MIDI endpoint whose jack list overruns is left out, the other stays.
  sim::descriptor_set set = sim::build_configuration(defaults().with_one_alternate_setting());
  // The third class-specific general endpoint descriptor follows the two audio ones, so it belongs
  // to MIDI OUT endpoint 0x03; body[1] is its jack count.
  set.items[nth(set, cs_endpoint, 1, 2)].body[1] = 60;
  const auto p = parse_set(set);
  ASSERT_EQ(p.midi_endpoints.size(), 1u);
  EXPECT_EQ(p.midi_endpoints[0].endpoint_address, 0x84);
  // A MIDI endpoint too small for one event packet makes nothing.
  for (const std::uint16_t size : {3, 4}) {
    sim::descriptor_set small = sim::build_configuration(defaults().with_one_alternate_setting());
    // Subtype 3 here matches body[0], the endpoint address, which selects MIDI OUT endpoint 0x03.
    // A size of 3 drops it and leaves only 0x84; 4 keeps both.
    auto& out_endpoint = small.items[nth(small, endpoint, 3, 0)].body;
    out_endpoint[2] = static_cast<std::uint8_t>(size);
    out_endpoint[3] = 0;
    const auto q = parse_set(small);
    EXPECT_EQ(q.midi_endpoints.size(), size < 4 ? 1u : 2u) << size;
  }
  // Fewer bytes than a configuration descriptor.
  for (std::size_t n = 0; n < 9; ++n) {
    std::vector<std::uint8_t> bytes = set.serialize();
    bytes.resize(n);
    EXPECT_TRUE(parse_bytes(bytes).interfaces.empty());
  }
}

}  // namespace
}  // namespace usb_test
