#pragma once
// The format check of the direct-stream requests: a requested rate, sample
// format, channel selection and buffer length against one engine, field by
// field. Each field that does not fit sets its verdict flag (with
// common::format_verdict_rejected when the request cannot run as given) and,
// with an answer record, writes what the engine offers in its place.
//
// Threads: under the device mutex (the requests); reads the engine's format.

#include <cstdint>
#include <functional>

#include "common/direct_stream_records.h"
#include "common/status.h"

namespace usb {

class stream_engine;

// Frames per channel buffer at a rate bit, as the device's buffer limits.
struct direct_buffer_limits {
  std::uint32_t granularity = 0;
  std::uint32_t minimum = 0;
  std::uint32_t maximum = 0;
  std::uint32_t preferred = 0;
};
using buffer_limits_query = std::function<common::nt_status(std::uint32_t rate_bit, direct_buffer_limits& limits)>;

// The verdict: 0 when the engine runs the request as it is,
// status_reset_needed when only at another of its rates, else the flags.
// answer, when given, is zeroed and filled (not its verdict word).
std::uint32_t check_direct_format(const stream_engine& engine, const buffer_limits_query& limits,
                                  const common::stream_format& requested, common::stream_format* answer);

// The rate in Hz that a request runs at: its rate bit's, or the engine's.
std::uint32_t direct_request_rate(const stream_engine& engine, const common::stream_format& requested);

}  // namespace usb
