// The engine's device side takes its interfaces' answers as they come:
// channel counts, format and rate masks, names, limits, latencies and the
// current format. Whatever they say, every name stays inside its field,
// counts stay within the channel tables, and nothing reads out of bounds.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/fuzz_reached.h"
#include "ruasio/asio_stream_engine.h"
#include "tests/ruasio/fake_interface.h"

namespace {

using fuzz_support::fuzz_input;

// A field passes only if a zero byte lies within its first asio_channel_name_size bytes; memchr
// stops at that size, so an unterminated name aborts rather than being read further.
void check_name(const char* field) {
  if (std::memchr(field, '\0', asio_channel_name_size) == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input in{data, size};
  // Zero to four interfaces; with none, open_interfaces must still succeed.
  std::vector<ruasio_test::fake_interface_answers> answers(in.u32() % 5);
  for (auto& a : answers) {
    a.info.input_channels = in.u32() % 600;
    a.info.output_channels = in.u32() % 600;
    a.info.rate_mask = in.u32();
    a.info.sample_format_mask = in.u32();
    a.name = in.text(80);
    a.format_result = static_cast<int>(in.u32() % 3);
    a.format.format.answer_rate = in.u32();
    a.format.format.answer_input_channels = in.u32();
    a.format.format.answer_output_channels = in.u32();
    a.limits_result = static_cast<int>(in.u32() % 2);
    a.limits.granularity = in.u32();
    a.limits.minimum = in.u32();
    a.limits.maximum = in.u32();
    a.latency_result = static_cast<int>(in.u32() % 2);
    a.latencies = {in.u32(), in.u32(), in.u32(), in.u32()};
    a.clock_source = static_cast<int>(in.u32() % 3);
    a.clock_name = in.text(80);
    a.channel_result = static_cast<int>(in.u32() % 2);
    a.channel = in.text(80);
  }
  AsioStreamEngine engine(ruasio_test::fake_opener(answers));
  fuzz_support::reached();
  if (engine.open_interfaces(nullptr) != 0) std::abort();
  const common::device_info& info = engine.aggregate_info();
  if (info.input_channels > asio_max_channels || info.output_channels > asio_max_channels) std::abort();
  char name[asio_channel_name_size];
  for (int direction = 0; direction < 2; ++direction) {
    const bool input = direction == 0;
    const int count = static_cast<int>(input ? info.input_channels : info.output_channels);
    // Runs from -1 to count inclusive, so the index just below and the one just past the valid
    // channels are asked for too, and the name written back must still be terminated.
    for (int c = -1; c <= count; ++c) {
      engine.channel_name(input, c, name);
      check_name(name);
      engine.channel_format(input, c);
    }
  }
  engine.clock_name(name);
  check_name(name);
  std::uint32_t g = 0, minimum = 0, maximum = 0;
  // A success answer (0) with a granularity of 0 aborts; a failed answer may leave it at 0.
  if (engine.buffer_limits(in.u32(), g, minimum, maximum) == 0 && g == 0) std::abort();
  std::uint32_t input = 0, output = 0;
  engine.latencies(input, output);
  // Each latency must fit a signed 32-bit int.
  if (input > INT32_MAX || output > INT32_MAX) std::abort();
  common::stream_format_request current{};
  // Results are ignored: only faults and sanitizer reports count here, as for input_monitor below,
  // whose channel numbers may cast to negatives.
  engine.check_formats(current);
  engine.input_monitor(static_cast<int>(in.u32()), static_cast<int>(in.u32()), 0, 1, 0);
  return 0;
}
