// The direct-stream format check: each field's verdict and what the answer
// offers in its place, on an input and an output engine.

#include <gtest/gtest.h>

#include <initializer_list>

#include "common/sample_rates.h"
#include "tests/usb/engine_fixture.h"
#include "usb/direct_format_check.h"
#include "usb/format_record.h"

namespace usb_test {
namespace {

using namespace common;

// An engine that checks formats as the isochronous engine does.
class rate_engine : public base_engine {
 public:
  using base_engine::base_engine;
  // Gives the fixture's engines the isochronous engine's own format rules, passing the apply flag
  // through, so the direct check is tested against them.
  common::nt_status check_format(const usb::format_record& requested, bool apply) const override {
    return usb::check_isochronous_format(format_, requested, apply);
  }
};

usb::format_record engine_format(std::uint32_t direction, std::uint32_t channels, std::uint32_t formats) {
  // PCM in the given direction, 32-bit containers with 24 valid bits at 48000 Hz, the channel
  // count, rates 44100 and 48000, and the format mask.
  return {usb::format_kind_pcm, direction, 32, 24, 48000, channels, rate_bit_44100 | rate_bit_48000, formats};
}

// The device's limits: 1 ms to 40 ms, 10 ms preferred.
common::nt_status device_limits(std::uint32_t rate_bit, usb::direct_buffer_limits& limits) {
  const std::uint32_t rate = bit_to_rate(rate_bit);
  // A zero rate, from a bit that names none, fails the query.
  if (rate == 0) return status_device_failure;
  // At 48000 Hz: granularity 1, minimum 48, maximum 1920, preferred 480; times the 4-byte
  // container these give the 192, 7680 and 1920 byte lengths the rows expect.
  limits = {1, rate / 1000, rate * 40 / 1000, rate * 10 / 1000};
  return status_success;
}

void select(std::uint8_t (&mask)[32], std::initializer_list<std::uint32_t> channels) {
  // Channel c sets bit c % 8 of byte c / 8: channel 3 sets 0x08 in byte 0, channel 8 sets 0x01 in
  // byte 1.
  for (std::uint32_t c : channels) mask[c / 8] |= static_cast<std::uint8_t>(1u << (c % 8));
}

// Two input channels, 10 ms at 48000 Hz in 32-bit containers.
stream_format good_input() {
  stream_format f{};
  f.rate_bit = rate_bit_48000;
  f.sample_format_bit = sample_format_24_in_32;
  f.input_channels = 2;
  // 480 samples of 4 bytes, the preferred 10 ms at 48000; the two mask bits match the count of 2.
  f.buffer_length = 480 * 4;
  select(f.input_mask, {0, 3});
  return f;
}

class FormatCheckTest : public ::testing::Test {
 protected:
  engine_services services;
  // The input engine has 8 channels and three formats, the output engine 4 channels and one.
  rate_engine input{services, engine_format(usb::format_direction_input, 8, 0x1 | 0x4 | 0x8)};
  rate_engine output{services, engine_format(usb::format_direction_output, 4, 0x4)};

  std::uint32_t check(const usb::stream_engine& engine, const stream_format& f, stream_format* answer) {
    return usb::check_direct_format(engine, device_limits, f, answer);
  }
};

TEST_F(FormatCheckTest, ZeroRateAndFormatAnswerTheEngineWithoutRejectingThem) {
  stream_format f = good_input();
  f.rate_bit = 0;
  f.sample_format_bit = 0;
  stream_format a{};
  // Zero rate and format are flagged but not rejected; the answer offers the engine's whole rate
  // and format masks, its 48000 Hz at 32/24 bits, and the preferred 1920 bytes.
  EXPECT_EQ(check(input, f, &a), format_verdict_rate | format_verdict_format);
  EXPECT_EQ(a.rate_bit, rate_bit_44100 | rate_bit_48000);
  EXPECT_EQ(a.sample_format_bit, 0x1u | 0x4 | 0x8);
  EXPECT_EQ(a.answer_rate, 48000u);
  EXPECT_EQ(a.answer_container_bits, 32u);
  EXPECT_EQ(a.answer_valid_bits, 24u);
  EXPECT_EQ(a.buffer_length, 1920u);

  // A wholly zero request: the channels are answered too, and rejected.
  stream_format zero{};
  // With zero channels and length as well, the request is rejected; the answer offers all 8 input
  // channels and the preferred length at the engine's 48000 Hz.
  EXPECT_EQ(check(input, zero, &a), format_verdict_rejected | 0xF);
  EXPECT_EQ(a.input_channels, 8u);
  EXPECT_EQ(a.answer_input_channels, 8u);
  EXPECT_EQ(a.input_mask[0], 0xFF);
  EXPECT_EQ(a.buffer_length, 480u * 4);  // preferred, 10 ms
  // Without an answer, a zero count or length is a rejection in itself.
  EXPECT_EQ(check(input, zero, nullptr), format_verdict_rejected | 0xF);
}

TEST_F(FormatCheckTest, EachFieldItsVerdictAndOffer) {
  // Worked cases: 44100 with 441 × 4 bytes is valid but needs a reset, and its offer is its own 10
  // ms, 1764; channel 8 with a count of 3 matches three mask bits yet lies beyond the engine's
  // eight; 100 bytes is offered the 192-byte minimum.
  struct row {
    const char* what;
    void (*change)(stream_format&);
    std::uint32_t verdict;
    std::uint32_t offered_length;
  } rows[] = {
      {"as asked", [](stream_format&) {}, 0, 1920},
      {"another supported rate", [](stream_format& f) { f.rate_bit = rate_bit_44100; f.buffer_length = 441 * 4; },
       status_reset_needed, 1764},
      {"rate the engine lacks", [](stream_format& f) { f.rate_bit = rate_bit_96000; }, 0x40000001, 1920},
      {"two rate bits", [](stream_format& f) { f.rate_bit = 0x6; }, 0x40000001, 1920},
      {"format the engine lacks", [](stream_format& f) { f.sample_format_bit = sample_format_24_packed; }, 0x40000002,
       1920},
      {"format 16-bit", [](stream_format& f) { f.sample_format_bit = sample_format_16; f.buffer_length = 960; }, 0,
       960},
      {"output count on an input engine", [](stream_format& f) { f.output_channels = 2; }, 0x40000004, 1920},
      {"more channels than the engine", [](stream_format& f) { f.input_channels = 9; }, 0x40000004, 1920},
      {"mask bit above the channels", [](stream_format& f) { select(f.input_mask, {8}); f.input_channels = 3; },
       0x40000004, 1920},
      {"mask and count differ", [](stream_format& f) { f.input_channels = 3; }, 0x40000004, 1920},
      {"100 bytes", [](stream_format& f) { f.buffer_length = 100; }, 0x40000008, 192},
      {"not whole samples", [](stream_format& f) { f.buffer_length = 1922; }, 0x40000008, 1920},
      {"one sample above the maximum", [](stream_format& f) { f.buffer_length = 7684; }, 0x40000008, 7680},
      {"the maximum", [](stream_format& f) { f.buffer_length = 7680; }, 0, 7680},
      {"the minimum", [](stream_format& f) { f.buffer_length = 192; }, 0, 192},
      {"reserved word", [](stream_format& f) { f.reserved = 1; }, 0x40000010, 1920},
  };
  // Every row starts from a fresh good input and a zeroed answer, and the verdict must be the same
  // with or without an answer.
  for (const auto& r : rows) {
    stream_format f = good_input();
    r.change(f);
    stream_format a{};
    EXPECT_EQ(check(input, f, &a), r.verdict) << r.what;
    EXPECT_EQ(a.buffer_length, r.offered_length) << r.what;
    EXPECT_EQ(check(input, f, nullptr), r.verdict) << r.what;
  }
}

TEST_F(FormatCheckTest, AnswersNameWhatTheEngineOffers) {
  stream_format f = good_input();
  f.output_channels = 2;
  f.input_channels = 3;
  stream_format a{};
  // Only the answer matters here; the verdict is not checked.
  check(input, f, &a);
  EXPECT_EQ(a.output_channels, 0u);
  EXPECT_EQ(a.input_mask[0], 0xFF) << "the mask offered is every channel";

  // The output engine mirrors the rules on the output fields.
  stream_format out{};
  out.rate_bit = rate_bit_48000;
  out.sample_format_bit = sample_format_24_in_32;
  out.output_channels = 5;
  out.input_channels = 1;
  out.buffer_length = 1920;
  select(out.output_mask, {0, 1, 2});
  // Five output channels exceed the engine's four, so the answer offers four, a mask of the low
  // four bits, and no input channels.
  EXPECT_EQ(check(output, out, &a), 0x40000004u);
  EXPECT_EQ(a.output_channels, 4u);
  EXPECT_EQ(a.input_channels, 0u);
  EXPECT_EQ(a.output_mask[0], 0x0F);
  // With no output count or mask, the answer's output channel count is still the engine's four.
  out.output_channels = 0;
  std::memset(out.output_mask, 0, sizeof out.output_mask);
  check(output, out, &a);
  EXPECT_EQ(a.answer_output_channels, 4u);
}

TEST_F(FormatCheckTest, NoLimitsMeansNoLengthPasses) {
  // A rate with no limits: the check must neither divide by a zero
  // granularity nor pass a length it cannot measure.
  stream_format f = good_input();
  const usb::buffer_limits_query none = [](std::uint32_t, usb::direct_buffer_limits&) {
    return status_device_failure;
  };
  stream_format a{};
  // Every rate's limits fail, so only the length is flagged and no length is offered.
  EXPECT_EQ(usb::check_direct_format(input, none, f, &a), 0x40000008u);
  EXPECT_EQ(a.buffer_length, 0u);
}

}  // namespace
}  // namespace usb_test
