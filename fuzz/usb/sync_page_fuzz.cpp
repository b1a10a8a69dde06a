// The synchronisation page written by a hostile client between transfers:
// an output and an input client of one block stream while every word of
// the page, the fields the client owns and those it should leave alone,
// takes arbitrary values. The driver must keep to its own state: no write
// outside the page or the buffers, no index taken from the page.
//
// Input: commands {0, word index (2 bytes), 4 value bytes} write a page word;
// {1, frames} runs one transfer on each engine, output first; {2, frames}
// input first.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/direct_stream_records.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/fuzz_reached.h"
#include "platform/kernel/mapped_memory.h"
#include "tests/usb/engine_fixture.h"
#include "usb/direct_client_block.h"

namespace {

constexpr std::uint32_t channels = 4;
constexpr std::uint32_t buffer_frames = 96;

using fuzz_support::fuzz_input;

usb::format_record engine_format(std::uint32_t direction) {
  return {usb::format_kind_pcm, direction, 32, 24, 48000, channels, 0x4, 0x4};
}

// One transfer as the isochronous engine runs it, with the update after a flip.
void transfer(usb_test::base_engine& engine, bool output, std::uint32_t frames, std::int64_t end_time) {
  std::vector<std::int32_t> mix(std::size_t{frames} * channels, 0x1234);
  platform::kernel::spin_lock_guard guard(engine.engine_lock());
  bool flip = false;
  if (output)
    engine.render_mix(mix.data(), frames, flip);
  else
    engine.capture_distribution(mix.data(), frames, flip);
  std::int64_t restart = 0;
  if (flip) engine.direct_clients().synchronisation_update(engine, end_time, restart);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input in{data, size};
  usb_test::engine_services services;
  usb_test::base_engine out(services, engine_format(usb::format_direction_output));
  usb_test::base_engine input(services, engine_format(usb::format_direction_input));
  usb::DirectClientBlock* block = usb::DirectClientBlock::create(1, {common::sync_mode_polling, 0, 0}, nullptr);
  fuzz_support::require_set_up(block != nullptr, "the synchronisation block");
  std::uint32_t entries[2] = {};
  fuzz_support::require_set_up(block->add_client(1, entries[0]) && block->add_client(2, entries[1]),
                               "the block's two clients");
  std::uint32_t address = 0;
  for (std::uint32_t c = 0; c < channels; c += 2) {
    fuzz_support::require_set_up(out.allocate_channel_buffer(1, c, buffer_frames * 4, address) == common::status_success &&
                                     input.allocate_channel_buffer(2, c, buffer_frames * 4, address) ==
                                         common::status_success,
                                 "the clients' channel buffers");
  }
  out.attach_direct_client(1, block, entries[0]);
  input.attach_direct_client(2, block, entries[1]);

  auto* page = static_cast<std::uint8_t*>(platform::kernel::user_pointer(block->page_address()));
  std::int64_t now = 0;
  fuzz_support::reached();
  while (in.more()) {
    const std::uint8_t command = in.byte() % 3;
    if (command == 0) {
      const std::uint32_t index = in.byte() | std::uint32_t{in.byte()} << 8;
      const std::uint32_t word = index % (sizeof(common::stream_sync_block) / 4) * 4;
      std::uint8_t value[4] = {in.byte(), in.byte(), in.byte(), in.byte()};
      std::memcpy(page + word, value, 4);
      continue;
    }
    const std::uint32_t frames = 1 + in.byte();
    now += 10000;
    transfer(command == 1 ? out : input, command == 1, frames, now);
    transfer(command == 1 ? input : out, command != 1, frames, now);
  }

  out.detach_direct_client(1);
  input.detach_direct_client(2);
  block->remove_client(entries[0]);
  block->remove_client(entries[1]);
  usb::DirectClientBlock::destroy(block);
  return 0;
}
