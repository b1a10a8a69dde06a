/*
 * Checks a direct-stream format request against one engine, field by field: rate, sample format,
 * the channels of the engine's direction, the buffer length against the device's limits at the
 * request's rate, and the reserved word. Each field ORs in its verdict flags and, when an answer
 * record is given, writes the engine's offer. The mask helpers read and build the 256-bit channel
 * masks. Only a request that sets no flag reaches the engine's own check_format.
 */
#include "usb/direct_format_check.h"

#include <bit>
#include <cstring>

#include "common/sample_rates.h"
#include "usb/stream_engine.h"

namespace usb {
namespace {

using namespace common;

std::uint32_t count_bits(const std::uint8_t (&mask)[32]) {
  std::uint32_t count = 0;
  for (std::uint8_t byte : mask) count += static_cast<std::uint32_t>(std::popcount(byte));
  return count;
}

// A first of 256 or more finds nothing.
bool has_bit_at_or_above(const std::uint8_t (&mask)[32], std::uint32_t first) {
  for (std::uint32_t i = first; i < 256; ++i)
    if ((mask[i / 8] >> (i % 8)) & 1u) return true;
  return false;
}

// For example, a count of 2 leaves the first byte at 0x03 and the rest zero.
void set_first_bits(std::uint8_t (&mask)[32], std::uint32_t count) {
  std::memset(mask, 0, sizeof mask);
  for (std::uint32_t i = 0; i < count && i < 256; ++i) mask[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
}

}  // namespace

std::uint32_t direct_request_rate(const stream_engine& engine, const stream_format& requested) {
  const std::uint32_t rate = bit_to_rate(requested.rate_bit);
  return rate != 0 ? rate : engine.current_rate();
}

std::uint32_t check_direct_format(const stream_engine& engine, const buffer_limits_query& limits,
                                  const stream_format& requested, stream_format* answer) {
  if (answer) std::memset(answer, 0, sizeof *answer);
  format_record own;
  engine.get_format(own);
  const std::uint32_t rate_mask = engine.rate_mask();
  std::uint32_t flags = 0;

  // Rate.
  const std::uint32_t rate = direct_request_rate(engine, requested);
  if (answer) {
    answer->answer_rate = rate;
    // The offered rate bit is the engine's whole rate mask, so the client sees every rate it may
    // ask for.
    answer->rate_bit = rate_mask;
  }
  const bool known_rate = bit_to_rate(requested.rate_bit) != 0;
  // A zero rate bit only marks the field; a bit that was given but is unknown or unsupported also
  // rejects.
  if (!known_rate || (rate_mask & requested.rate_bit) == 0)
    flags |= format_verdict_rate | (requested.rate_bit != 0 ? format_verdict_rejected : 0);

  // Sample format.
  std::uint32_t container = own.container_bits, valid = own.valid_bits;
  // A known requested sample format supplies the container and valid bits, which also size the
  // buffer check below; otherwise the engine's own are used.
  if (const sample_format_record* record = find_sample_format(requested.sample_format_bit)) {
    container = record->container_bits;
    valid = record->valid_bits;
  }
  if (answer) {
    answer->answer_container_bits = container;
    answer->answer_valid_bits = valid;
    answer->sample_format_bit = own.sample_format_mask;
  }
  if (!find_sample_format(requested.sample_format_bit) || (own.sample_format_mask & requested.sample_format_bit) == 0)
    flags |= format_verdict_format | (requested.sample_format_bit != 0 ? format_verdict_rejected : 0);

  // Channels of the engine's direction; the other direction must ask none.
  const bool input = own.direction == format_direction_input;
  const std::uint32_t count = input ? requested.input_channels : requested.output_channels;
  const std::uint32_t other = input ? requested.output_channels : requested.input_channels;
  const auto& mask = input ? requested.input_mask : requested.output_mask;
  std::uint32_t* answer_count = answer ? (input ? &answer->input_channels : &answer->output_channels) : nullptr;
  std::uint32_t* answer_other = answer ? (input ? &answer->output_channels : &answer->input_channels) : nullptr;
  std::uint32_t* answer_total = answer ? (input ? &answer->answer_input_channels : &answer->answer_output_channels)
                                       : nullptr;
  auto* answer_mask = answer ? (input ? &answer->input_mask : &answer->output_mask) : nullptr;
  const std::uint32_t channels = own.channels;
  const std::uint32_t rejected_channels = format_verdict_rejected | format_verdict_channels;
  if (count > channels) {
    flags |= rejected_channels;
    if (answer_count) *answer_count = channels;
  }
  if (other != 0) {
    flags |= rejected_channels;
    if (answer_other) *answer_other = 0;
  }
  // With an answer record, asking no channels acts as a query that offers every engine channel;
  // without one it is rejected outright.
  if (count == 0) {
    if (answer) {
      flags |= format_verdict_channels;
      *answer_count = channels;
      *answer_total = channels;
    } else {
      flags |= rejected_channels;
    }
  }
  if (has_bit_at_or_above(mask, channels)) flags |= rejected_channels;
  // The mask must have exactly count bits, all below the engine's channel count, and an empty
  // request is always rejected here. The offered mask selects channels 0 to channels-1.
  if (count_bits(mask) != count || count == 0) {
    flags |= rejected_channels;
    if (answer_mask) set_first_bits(*answer_mask, channels);
  }

  // Buffer length, against the limits of the rate the request runs at.
  const std::uint32_t length = requested.buffer_length;
  const std::uint32_t bytes = container / 8;
  direct_buffer_limits frames;
  // The limits count only when a query exists, the rate has a bit, the query succeeds, and both
  // the granularity and the byte size are nonzero, so the modulo below never divides by zero.
  const bool limited = limits && rate_to_bit(rate) != 0 && nt_success(limits(rate_to_bit(rate), frames)) &&
                       frames.granularity != 0 && bytes != 0;
  std::uint32_t offered = length;
  const std::uint32_t rejected_length = format_verdict_rejected | format_verdict_buffer_length;
  if (!limited) {
    // Nothing to measure against: only "none asked" passes.
    flags |= length == 0 ? (answer ? format_verdict_buffer_length : rejected_length) : rejected_length;
    offered = 0;
  } else {
    // Limits in frames become bytes of one channel buffer. For example, a granularity of 32 frames
    // with 4-byte containers gives a step of 128, so a length of 1000 is rejected with 896
    // offered.
    const std::uint64_t step = std::uint64_t{frames.granularity} * bytes;
    const std::uint64_t maximum = std::uint64_t{frames.maximum} * bytes;
    const std::uint64_t minimum = std::uint64_t{frames.minimum} * bytes;
    if (length == 0) {
      flags |= answer ? format_verdict_buffer_length : rejected_length;
      offered = static_cast<std::uint32_t>(std::uint64_t{frames.preferred} * bytes);
    } else if (length % step != 0) {
      flags |= rejected_length;
      offered = static_cast<std::uint32_t>(length - length % step);
    } else if (length > maximum) {
      flags |= rejected_length;
      offered = static_cast<std::uint32_t>(maximum);
    } else if (length < minimum) {
      flags |= rejected_length;
      offered = static_cast<std::uint32_t>(minimum);
    }
  }
  if (answer) answer->buffer_length = offered;

  if (requested.reserved != 0) flags |= format_verdict_rejected | format_verdict_reserved;
  if (flags != 0) return flags;

  // The engine decides the rest as for a pin that would apply it.
  const format_record wanted{own.kind, own.direction, container, valid, rate, count, 0, 0};
  // The engine is asked as a pin would be, with the asked channel count. Any status other than
  // success or reset-needed becomes a plain rejection.
  const nt_status status = engine.check_format(wanted, true);
  if (status == status_success || status == status_reset_needed) return status;
  return format_verdict_rejected;
}

}  // namespace usb
