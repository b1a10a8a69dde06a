#include "usb/direct_client_mix.h"

#include <algorithm>
#include <cstring>

#include "usb/channel_buffer.h"
#include "usb/direct_client_block.h"
#include "usb/saturating_mix.h"
#include "usb/stream_engine.h"

namespace usb {
namespace {

// Frames are moved in tiles of at most this many interleaved samples, so a
// tile stays in the first-level cache.
constexpr std::uint32_t tile_samples = 2048;
constexpr std::uint32_t max_channels = 256;  // channel_buffer_list's channel bits

bool any_exclusive_page(const channel_buffer_list& list) {
  for (const channel_buffer* buffer = list.first; buffer != nullptr; buffer = buffer->next)
    if (buffer->client_block && buffer->client_block->running() && buffer->client_block->exclusive()) return true;
  return false;
}

alignas(64) const std::int32_t silence[tile_samples] = {};

// tile[i * channels + c] = rows[c][i]: the rows laid out as interleaved
// frames. A fixed channel count lets the compiler vectorise the interleave.
template <std::uint32_t fixed>
void interleave(std::int32_t* __restrict tile, const std::int32_t* const* rows, std::uint32_t channels,
                std::uint32_t frames) {
  const std::uint32_t count = fixed != 0 ? fixed : channels;
  if constexpr (fixed != 0) {
    const std::int32_t* from[fixed];
    for (std::uint32_t c = 0; c < fixed; ++c) from[c] = rows[c];
    for (std::uint32_t i = 0; i < frames; ++i)
      for (std::uint32_t c = 0; c < fixed; ++c) tile[std::size_t{i} * fixed + c] = from[c][i];
  } else {
    for (std::uint32_t c = 0; c < count; ++c) {
      const std::int32_t* __restrict row = rows[c];
      for (std::uint32_t i = 0; i < frames; ++i) tile[std::size_t{i} * count + c] = row[i];
    }
  }
}

// rows[c * (tile_samples / channels) + i] = tile[i * channels + c], the
// other way round.
template <std::uint32_t fixed>
void deinterleave(std::int32_t* __restrict rows, const std::int32_t* __restrict tile, std::uint32_t channels,
                  std::uint32_t frames) {
  const std::uint32_t count = fixed != 0 ? fixed : channels;
  const std::uint32_t stride = tile_samples / count;
  for (std::uint32_t i = 0; i < frames; ++i)
    for (std::uint32_t c = 0; c < count; ++c) rows[std::size_t{c} * stride + i] = tile[std::size_t{i} * count + c];
}

void interleave_any(std::int32_t* tile, const std::int32_t* const* rows, std::uint32_t channels, std::uint32_t frames) {
  switch (channels) {
    case 2: return interleave<2>(tile, rows, channels, frames);
    case 4: return interleave<4>(tile, rows, channels, frames);
    case 8: return interleave<8>(tile, rows, channels, frames);
    default: return interleave<0>(tile, rows, channels, frames);
  }
}

void deinterleave_any(std::int32_t* rows, const std::int32_t* tile, std::uint32_t channels, std::uint32_t frames) {
  switch (channels) {
    case 2: return deinterleave<2>(rows, tile, channels, frames);
    case 4: return deinterleave<4>(rows, tile, channels, frames);
    case 8: return deinterleave<8>(rows, tile, channels, frames);
    default: return deinterleave<0>(rows, tile, channels, frames);
  }
}

// Adds the buffers of one layer (at most one per channel) into the mix: per
// tile, their samples are laid out as the mix's frames, silence for the
// channels they lack, and the tile is added to the mix in one contiguous,
// vectorised pass. A layer keeps each channel's order of adds, so the
// saturation is the same as adding buffer by buffer.
void add_layer(const channel_buffer_list& list, std::uint32_t layer, std::int32_t* mix, std::uint32_t channels,
               std::uint32_t count, std::uint32_t start, std::uint32_t frames) {
  const std::int32_t* sources[max_channels] = {};
  for (const channel_buffer* buffer = list.first; buffer != nullptr; buffer = buffer->next)
    if (buffer->mix_layer == layer) sources[buffer->channel] = buffer->kernel_address;
  alignas(64) std::int32_t tile[tile_samples];
  const std::int32_t* rows[max_channels];
  const std::uint32_t tile_frames = tile_samples / channels;
  std::uint32_t at = start;
  while (frames != 0) {
    const std::uint32_t run = std::min({frames, count - at, tile_frames});
    for (std::uint32_t c = 0; c < channels; ++c) rows[c] = sources[c] != nullptr ? sources[c] + at : silence;
    interleave_any(tile, rows, channels, run);
    saturating_mix_add(mix, tile, run * channels);
    mix += std::size_t{run} * channels;
    frames -= run;
    at = at + run == count ? 0 : at + run;
  }
}

// Copies the capture into the input buffers: per tile, the frames are laid
// out as one row per channel, and each buffer takes its channel's row.
void copy_capture(const channel_buffer_list& list, const std::int32_t* mix, std::uint32_t channels,
                  std::uint32_t count, std::uint32_t start, std::uint32_t frames) {
  alignas(64) std::int32_t rows[tile_samples];
  const std::uint32_t tile_frames = tile_samples / channels;
  std::uint32_t at = start;
  while (frames != 0) {
    const std::uint32_t run = std::min({frames, count - at, tile_frames});
    deinterleave_any(rows, mix, channels, run);
    for (const channel_buffer* buffer = list.first; buffer != nullptr; buffer = buffer->next)
      if (buffer->mix_layer != 0)
        std::memcpy(buffer->kernel_address + at, rows + std::size_t{buffer->channel} * tile_frames,
                    std::size_t{run} * 4);
    mix += std::size_t{run} * channels;
    frames -= run;
    at = at + run == count ? 0 : at + run;
  }
}

// Reports a buffer's half when it is its session's last; true when the
// block flips.
bool report(channel_buffer& buffer, std::uint32_t end, std::uint32_t length, bool output) {
  if (!buffer.reporter) return false;
  const std::int32_t half = end >= length / 2 ? 1 : 0;
  return buffer.client_block->cross_half(buffer.client_entry, half, static_cast<std::int32_t>(end / 4), output);
}

// One transfer's place in the engine's channel buffers, in samples (end in
// bytes, as positions are kept).
struct transfer_window {
  std::uint32_t length = 0;
  std::uint32_t channels = 0;
  std::uint32_t samples = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// False when nothing moves: no buffers, no frames, or the engine is gone.
bool window_of(stream_engine& engine, std::uint32_t frames, transfer_window& window) {
  const channel_buffer_list& list = engine.direct_buffers();
  if (list.length == 0 || frames == 0 || engine.gone()) return false;
  format_record format;
  engine.get_format(format);
  window.length = list.length;
  window.channels = format.channels;
  window.samples = list.length / 4;
  window.start = list.position / 4;
  window.end = static_cast<std::uint32_t>((std::uint64_t{list.position} + 4ull * frames) % list.length);
  return true;
}

// A buffer whose client streams; a stopped client's half is forgotten.
bool client_running(channel_buffer& buffer) {
  buffer.mix_layer = 0;
  DirectClientBlock* block = buffer.client_block;
  if (!block) return false;
  if (block->running()) return true;
  if (buffer.reporter) block->forget_half(buffer.client_entry);
  return false;
}

void mix_output(stream_engine& engine, std::int32_t* mix, std::uint32_t frames, bool& flip) {
  transfer_window window;
  if (!window_of(engine, frames, window)) return;
  channel_buffer_list& list = engine.direct_buffers();
  const auto [length, channels, samples, start, end] = window;
  const bool muted = engine.device().mute_asio() != 0;
  const bool only_exclusive = any_exclusive_page(list);

  // Each buffer's layer: the page's flags are read once per transfer.
  std::uint16_t adds[max_channels] = {};
  std::uint32_t layers = 0;
  bool used = false;
  for (channel_buffer* buffer = list.first; buffer != nullptr; buffer = buffer->next) {
    if (!client_running(*buffer)) continue;
    used = true;
    // A channel the engine no longer has (its format changed) moves nothing.
    if (buffer->channel < channels && buffer->channel < max_channels && !muted &&
        (!only_exclusive || buffer->client_block->exclusive())) {
      buffer->mix_layer = ++adds[buffer->channel];
      layers = std::max(layers, buffer->mix_layer);
    }
    if (report(*buffer, end, length, true)) flip = true;
  }
  if (channels != 0 && channels <= max_channels)
    for (std::uint32_t layer = 1; layer <= layers; ++layer) add_layer(list, layer, mix, channels, samples, start, frames);
  list.position = used ? end : 0;
}

void copy_input(stream_engine& engine, const std::int32_t* mix, std::uint32_t frames, bool& flip) {
  transfer_window window;
  if (!window_of(engine, frames, window)) return;
  channel_buffer_list& list = engine.direct_buffers();
  const auto [length, channels, samples, start, end] = window;
  // Which buffers take samples: the page's flags are read once per transfer.
  bool used = false, any = false;
  for (channel_buffer* buffer = list.first; buffer != nullptr; buffer = buffer->next) {
    if (!client_running(*buffer)) continue;
    used = true;
    // A channel the engine no longer has (its format changed) moves nothing.
    if (buffer->channel < channels && channels <= max_channels) buffer->mix_layer = 1;
    any = any || buffer->mix_layer != 0;
    if (report(*buffer, end, length, false)) flip = true;
  }
  if (any) copy_capture(list, mix, channels, samples, start, frames);
  list.position = used ? end : 0;
}

class direct_client_hooks final : public direct_stream_hooks {
 public:
  void output_mix(stream_engine& engine, std::int32_t* mix, std::uint32_t frames, bool& flip) override {
    mix_output(engine, mix, frames, flip);
  }
  void input_copy(stream_engine& engine, const std::int32_t* mix, std::uint32_t frames, bool& flip) override {
    copy_input(engine, mix, frames, flip);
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
