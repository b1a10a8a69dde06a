// The engine's handling of request-10 answers: refusals, block handles,
// pages and buffer addresses as the answers give them, for any choice of
// channels. Every selected channel ends with a buffer of its full double
// length, no other entry of the tables is touched, request 12 returns only
// addresses that answers gave for selected channels, and release leaves
// the tables empty.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include "common/sample_rates.h"
#include "fuzz/ruasio/fuzz_machine.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/fuzz_reached.h"
#include "ruasio/asio_stream_engine.h"
#include "ruasio/sample_format_table.h"
#include "tests/ruasio/fake_interface.h"

namespace {

using fuzz_support::fuzz_input;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ruasio_fuzz::ensure_machine();
  fuzz_input in{data, size};
  std::vector<ruasio_test::fake_interface_answers> answers(1 + in.byte() % 4);
  for (auto& a : answers) {
    a.name = std::string(1, static_cast<char>('A' + (&a - answers.data())));
    a.info.input_channels = in.byte() % 40;
    a.info.output_channels = in.byte() % 40;
    a.info.sample_format_mask = in.u32() | 0x1;
    a.release_result = static_cast<int>(in.byte() % 2);
  }
  static ruasio_test::fake_direct_kernel kernel;
  kernel.rewind();
  std::set<std::uint32_t> answered;
  ruasio_test::fake_interface_calls calls;
  calls.answer_create = [&](const std::string&, common::direct_buffers_request& request) {
    const std::uint8_t how = in.byte();
    if (how % 5 == 0) return static_cast<int>(in.u32() | 1);  // refused
    kernel.drop_every = (how >> 4) % 4;
    kernel.answer(request);
    // Addresses for channels that were not asked for, and spoiled ones.
    for (int i = in.byte() % 4; i > 0; --i) {
      const std::uint32_t channel = in.byte();
      const std::uint32_t value = in.u32();
      (in.byte() & 1 ? request.input_buffers : request.output_buffers)[channel] = value;
    }
    if (how & 8) request.block_handle = in.u32();
    if (how & 4) request.page_address = 0;
    for (const auto* table : {request.input_buffers, request.output_buffers})
      for (std::size_t c = 0; c < common::max_direct_channels; ++c)
        if (table[c] != 0) answered.insert(table[c]);
    return 0;
  };
  AsioStreamEngine engine(ruasio_test::fake_opener(answers, &calls));
  if (engine.open_interfaces(nullptr) != 0) std::abort();
  const common::device_info& info = engine.aggregate_info();

  common::stream_format format{};
  format.rate_bit = common::rate_bit_48000;
  format.buffer_length = 1 + in.u32() % 512;
  for (std::uint32_t c = 0; c < info.input_channels; ++c)
    if (in.byte() & 1) format.input_mask[c / 8] |= static_cast<std::uint8_t>(1u << (c % 8));
  for (std::uint32_t c = 0; c < info.output_channels; ++c)
    if (in.byte() & 1) format.output_mask[c / 8] |= static_cast<std::uint8_t>(1u << (c % 8));

  void* inputs[asio_max_channels] = {};
  void* outputs[asio_max_channels] = {};
  fuzz_support::reached();
  if (engine.create_buffers(format, inputs, outputs) != 0) std::abort();
  for (int direction = 0; direction < 2; ++direction) {
    const bool input = direction == 0;
    void** table = input ? inputs : outputs;
    const std::uint8_t* mask = input ? format.input_mask : format.output_mask;
    for (int c = 0; c < asio_max_channels; ++c) {
      const bool selected = (mask[c / 8] >> (c % 8)) & 1;
      if (selected != (table[c] != nullptr)) std::abort();
      // The engine's own buffers hold the whole double buffer.
      if (selected && engine.own_buffers(input).test(static_cast<std::size_t>(c)))
        std::memset(table[c], 0x5A, std::size_t{sample_bytes_of(engine.channel_format(input, c))} *
                                        format.buffer_length * 2);
    }
  }
  engine.release_buffers(inputs, outputs);
  for (const void* p : inputs)
    if (p != nullptr) std::abort();
  for (const void* p : outputs)
    if (p != nullptr) std::abort();
  for (const auto& [name, request] : calls.releases)
    for (const auto* table : {request.input_buffers, request.output_buffers})
      for (std::size_t c = 0; c < common::max_direct_channels; ++c)
        if (table[c] != 0 && answered.count(table[c]) == 0) std::abort();
  return 0;
}
