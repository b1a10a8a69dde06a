// The format check: each rule with the code it answers, as one table.

#include <gtest/gtest.h>

#include "common/sample_rates.h"
#include "common/status.h"
#include "tests/usb/directions.h"
#include "usb/format_record.h"

namespace usb_test {
namespace {

using usb::format_record;
using usb::nt_status;

// Both bits are offered, so 44100 and 48000 pass the rate rule while 96000 does not.
constexpr std::uint32_t rates_44_48 = common::rate_bit_44100 | common::rate_bit_48000;
constexpr std::uint32_t formats_32 = common::sample_format_24_in_32 | common::sample_format_32;

// An output engine at 48000 Hz, 32-bit containers with 24 valid bits.
constexpr format_record pcm_engine{1, out, 32, 24, 48000, 2, rates_44_48, formats_32};
// Kinds 3 and 4 share the PCM engine's format; the table shows which requested kinds each accepts.
constexpr format_record digital_engine{3, out, 32, 24, 48000, 2, rates_44_48, formats_32};
constexpr format_record digital_alt_engine{4, out, 32, 24, 48000, 2, rates_44_48, formats_32};
// An input engine that also offers 24 bits packed in 24-bit containers.
constexpr format_record packed_engine{1, in, 32, 24, 48000, 2, rates_44_48,
                                      formats_32 | common::sample_format_24_packed};
// Kind 2 input with one channel and no bits or rate; MIDI requests must match it exactly.
constexpr format_record midi_engine_format{2, in, 0, 0, 0, 1, 0, 0};

// Overwrites six fields and keeps the base record's rate and sample format masks.
format_record with(format_record f, std::uint32_t kind, std::uint32_t direction, std::uint32_t container,
                   std::uint32_t valid, std::uint32_t rate, std::uint32_t channels) {
  f.kind = kind;
  f.direction = direction;
  f.container_bits = container;
  f.valid_bits = valid;
  f.rate = rate;
  f.channels = channels;
  return f;
}

format_record engine_of_kind(std::uint32_t kind) {
  format_record f = pcm_engine;
  f.kind = kind;
  return f;
}

struct check_case {
  const char* what;
  format_record engine;
  format_record requested;
  nt_status expected;
};

TEST(FormatCheck, EachRuleAnswersItsCode) {
  const nt_status bad = common::status_invalid_parameter;
  const nt_status layout = usb::format_refused_layout, bits = usb::format_refused_bits,
                  rate = usb::format_refused_rate;
  const format_record stereo = with({}, 1, out, 32, 24, 48000, 2);
  format_record only_24_in_32 = pcm_engine;
  only_24_in_32.sample_format_mask = common::sample_format_24_in_32;
  // The rows expect engine kinds 0, 5, 7 and 9 to be invalid parameters, fewer channels than the
  // engine to pass but more or none to fail, and 32/32 at the engine's own rate to pass even
  // without its mask bit.
  const check_case cases[] = {
      {"engine kind 0", engine_of_kind(0), stereo, bad},
      {"engine kind 5", engine_of_kind(5), stereo, bad},
      {"engine kind 7", engine_of_kind(7), stereo, bad},
      {"engine kind 9", engine_of_kind(9), stereo, bad},
      {"engine kind 8", engine_of_kind(8), with({}, 8, out, 32, 24, 48000, 2), 0},

      {"MIDI exact", midi_engine_format, midi_engine_format, 0},
      {"MIDI other direction", midi_engine_format, with(midi_engine_format, 2, out, 0, 0, 0, 1), bad},
      {"MIDI other channels", midi_engine_format, with(midi_engine_format, 2, in, 0, 0, 0, 2), bad},
      {"MIDI other bits", midi_engine_format, with(midi_engine_format, 2, in, 8, 8, 0, 1), bad},
      {"MIDI asked of a PCM engine", pcm_engine, with({}, 2, out, 32, 24, 48000, 2), layout},

      {"same format", pcm_engine, stereo, 0},
      {"mono on stereo", pcm_engine, with(stereo, 1, out, 32, 24, 48000, 1), 0},
      {"more channels", pcm_engine, with(stereo, 1, out, 32, 24, 48000, 3), layout},
      {"no channels", pcm_engine, with(stereo, 1, out, 32, 24, 48000, 0), layout},
      {"other direction", pcm_engine, with(stereo, 1, in, 32, 24, 48000, 2), layout},
      {"digital kind on PCM", pcm_engine, with(stereo, 3, out, 32, 24, 48000, 2), layout},
      {"AC-3 on PCM", pcm_engine, with(stereo, 8, out, 16, 16, 48000, 2), layout},
      {"PCM on digital", digital_engine, stereo, 0},
      {"AC-3 on kind 3", digital_engine, with(stereo, 8, out, 16, 16, 48000, 2), 0},
      {"AC-3 on kind 4", digital_alt_engine, with(stereo, 8, out, 32, 24, 48000, 2), 0},
      {"kind 3 on kind 4", digital_alt_engine, with(stereo, 3, out, 32, 24, 48000, 2), layout},

      {"32/32 on a 32/24 engine", pcm_engine, with(stereo, 1, out, 32, 32, 48000, 2), 0},
      {"32/32 on 32/24 without the bit", only_24_in_32, with(stereo, 1, out, 32, 32, 48000, 2), 0},
      {"32/32 at another rate without the bit", only_24_in_32, with(stereo, 1, out, 32, 32, 44100, 2), bits},
      {"16/16 of kind 3 at the rate", digital_engine, with(stereo, 3, out, 16, 16, 48000, 2), 0},
      {"16/16 of PCM, bit not offered", pcm_engine, with(stereo, 1, out, 16, 16, 48000, 2), bits},
      {"16/16 of kind 3 at another rate", digital_engine, with(stereo, 3, out, 16, 16, 44100, 2), bits},

      {"offered rate", pcm_engine, with(stereo, 1, out, 32, 24, 44100, 2), 0},
      {"rate not offered", pcm_engine, with(stereo, 1, out, 32, 24, 96000, 2), rate},
      {"no such rate", pcm_engine, with(stereo, 1, out, 32, 24, 45000, 2), rate},
      {"rate before bits", pcm_engine, with(stereo, 1, out, 20, 20, 96000, 2), rate},
      {"24/24 offered", packed_engine, with(stereo, 1, in, 24, 24, 44100, 2), 0},
      {"24/24 not offered", with(pcm_engine, 1, in, 32, 24, 48000, 2), with(stereo, 1, in, 24, 24, 48000, 2), bits},
      {"bits of no format", pcm_engine, with(stereo, 1, out, 20, 20, 48000, 2), bits},
  };
  // Each row names itself, so a failure shows which rule answered wrongly.
  for (const auto& c : cases)
    EXPECT_EQ(usb::check_format_rules(c.engine, c.requested), c.expected) << c.what;
}

TEST(FormatCheck, IsochronousEngineNeedsAResetForAnotherRate) {
  const format_record at_rate = with({}, 1, out, 32, 24, 48000, 2);
  const format_record other_rate = with(at_rate, 1, out, 32, 24, 44100, 2);
  const format_record not_offered = with(at_rate, 1, out, 32, 24, 96000, 2);
  EXPECT_EQ(usb::check_isochronous_format(pcm_engine, at_rate, false), common::status_success);
  EXPECT_EQ(usb::check_isochronous_format(pcm_engine, at_rate, true), common::status_success);
  EXPECT_EQ(usb::check_isochronous_format(pcm_engine, other_rate, false), usb::format_refused_other_rate);
  // At an offered rate other than the engine's, the flag alone chooses between refusing with the
  // other-rate code and asking for a reset.
  EXPECT_EQ(usb::check_isochronous_format(pcm_engine, other_rate, true), common::status_reset_needed);
  // A format that fails keeps its own code, applied or not.
  EXPECT_EQ(usb::check_isochronous_format(pcm_engine, not_offered, true), usb::format_refused_rate);
}

}  // namespace
}  // namespace usb_test
