#include "usb/direct_client_mix.h"

#include <algorithm>

#include "usb/channel_buffer.h"
#include "usb/direct_client_block.h"
#include "usb/saturating_mix.h"
#include "usb/stream_engine.h"

namespace usb {
namespace {

// Adds samples[at..] (wrapping at count) into one channel of the mix.
void add_channel(std::int32_t* mix, std::uint32_t stride, const std::int32_t* samples, std::uint32_t count,
                 std::uint32_t at, std::uint32_t frames) {
  while (frames != 0) {
    const std::uint32_t run = std::min(frames, count - at);
    for (std::uint32_t i = 0; i < run; ++i)
      mix[std::size_t{i} * stride] = saturating_mix_add(mix[std::size_t{i} * stride], samples[at + i]);
    mix += std::size_t{run} * stride;
    frames -= run;
    at = 0;
  }
}

// Copies one channel of the capture into samples[at..], wrapping at count.
void copy_channel(const std::int32_t* mix, std::uint32_t stride, std::int32_t* samples, std::uint32_t count,
                  std::uint32_t at, std::uint32_t frames) {
  while (frames != 0) {
    const std::uint32_t run = std::min(frames, count - at);
    for (std::uint32_t i = 0; i < run; ++i) samples[at + i] = mix[std::size_t{i} * stride];
    mix += std::size_t{run} * stride;
    frames -= run;
    at = 0;
  }
}

bool any_exclusive_page(const channel_buffer_list& list) {
  for (const channel_buffer* buffer = list.first; buffer != nullptr; buffer = buffer->next)
    if (buffer->client_block && buffer->client_block->running() && buffer->client_block->exclusive()) return true;
  return false;
}

// The walk over the engine's buffers that the mix and the capture share.
template <bool output, typename MixSample>
void move_direct_samples(stream_engine& engine, MixSample* mix, std::uint32_t frames, bool& flip) {
  channel_buffer_list& list = engine.direct_buffers();
  const std::uint32_t length = list.length;
  if (length == 0 || frames == 0 || engine.gone()) return;
  format_record format;
  engine.get_format(format);
  const std::uint32_t channels = format.channels;
  const std::uint32_t samples = length / 4;
  const std::uint32_t start = list.position / 4;
  const auto end = static_cast<std::uint32_t>((std::uint64_t{list.position} + 4ull * frames) % length);

  bool muted = false, only_exclusive = false;
  if constexpr (output) {
    muted = engine.device().mute_asio() != 0;
    only_exclusive = any_exclusive_page(list);
  }
  bool used = false;
  for (channel_buffer* buffer = list.first; buffer != nullptr; buffer = buffer->next) {
    DirectClientBlock* block = buffer->client_block;
    if (!block) continue;
    if (!block->running()) {
      if (buffer->reporter) block->forget_half(buffer->client_entry);
      continue;
    }
    used = true;
    // A channel the engine no longer has (its format changed) moves nothing.
    if (buffer->channel < channels) {
      if constexpr (output) {
        if (!muted && (!only_exclusive || block->exclusive()))
          add_channel(mix + buffer->channel, channels, buffer->kernel_address, samples, start, frames);
      } else {
        copy_channel(mix + buffer->channel, channels, buffer->kernel_address, samples, start, frames);
      }
    }
    if (buffer->reporter) {
      const std::int32_t half = end >= length / 2 ? 1 : 0;
      if (block->cross_half(buffer->client_entry, half, static_cast<std::int32_t>(end / 4), output)) flip = true;
    }
  }
  list.position = used ? end : 0;
}

class direct_client_hooks final : public direct_stream_hooks {
 public:
  void output_mix(stream_engine& engine, std::int32_t* mix, std::uint32_t frames, bool& flip) override {
    move_direct_samples<true>(engine, mix, frames, flip);
  }
  void input_copy(stream_engine& engine, const std::int32_t* mix, std::uint32_t frames, bool& flip) override {
    move_direct_samples<false>(engine, mix, frames, flip);
  }
  bool synchronisation_update(stream_engine& engine, std::int64_t end_time, std::int64_t& restart_time) override {
    if (engine.gone()) return false;
    format_record format;
    engine.get_format(format);
    const bool output = format.direction == format_direction_output;
    channel_buffer_list& list = engine.direct_buffers();
    bool restart = false;
    for (channel_buffer* buffer = list.first; buffer != nullptr; buffer = buffer->next) {
      if (!buffer->reporter || !buffer->client_block) continue;
      std::int64_t wanted = 0;
      if (buffer->client_block->synchronise(buffer->client_entry, output, end_time, list.length, wanted)) {
        restart_time = wanted;
        restart = true;
      }
    }
    return restart;
  }
};

}  // namespace

direct_stream_hooks& direct_client_mixer() {
  static direct_client_hooks mixer;
  return mixer;
}

}  // namespace usb
