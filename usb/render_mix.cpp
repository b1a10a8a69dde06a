// The render mix and the capture distribution: the two inner loops between
// the pins' rings and the engine's 32-bit interleaved mix buffer. Both run
// per transfer with the engine lock held. Whole frames go through loops
// without branches so that they vectorise; only a frame split across two
// ring slots is taken sample by sample.

#include <cstdint>
#include <cstring>

#include "usb/saturating_mix.h"
#include "usb/stream_engine.h"

namespace usb {

namespace {

template <typename Sample>
std::int32_t load_sample(const std::uint8_t* bytes) {
  Sample sample;
  std::memcpy(&sample, bytes, sizeof sample);
  if constexpr (sizeof(Sample) == 2)
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(sample)) << 16);
  else
    return sample;
}

template <typename Sample>
void store_sample(std::uint8_t* bytes, std::int32_t value) {
  Sample sample;
  if constexpr (sizeof(Sample) == 2)
    sample = static_cast<Sample>(value >> 16);
  else
    sample = value;
  std::memcpy(bytes, &sample, sizeof sample);
}

// Adds `frames` whole pin frames of pin_channels samples into the mix,
// whose frames have engine_channels samples.
template <typename Sample>
void add_frames(std::int32_t* mix, const std::uint8_t* source, std::uint32_t frames, std::uint32_t pin_channels,
                std::uint32_t engine_channels) {
  if (pin_channels == engine_channels) {
    const std::uint32_t count = frames * pin_channels;
    // Aligned 32-bit frames take the add built for wider vectors too.
    if constexpr (sizeof(Sample) == 4) {
      if (reinterpret_cast<std::uintptr_t>(source) % alignof(std::int32_t) == 0) {
        saturating_mix_add(mix, reinterpret_cast<const std::int32_t*>(source), count);
        return;
      }
    }
    for (std::uint32_t i = 0; i < count; ++i)
      mix[i] = saturating_mix_add(mix[i], load_sample<Sample>(source + i * sizeof(Sample)));
    return;
  }
  const std::uint32_t mixed = pin_channels < engine_channels ? pin_channels : engine_channels;
  for (std::uint32_t f = 0; f < frames; ++f) {
    std::int32_t* out = mix + std::size_t{f} * engine_channels;
    const std::uint8_t* in = source + std::size_t{f} * pin_channels * sizeof(Sample);
    for (std::uint32_t c = 0; c < mixed; ++c) out[c] = saturating_mix_add(out[c], load_sample<Sample>(in + c * sizeof(Sample)));
  }
}

// Writes `frames` pin frames from the mix: the pin's channels of each mix
// frame, and silence for channels the engine lacks.
template <typename Sample>
void take_frames(std::uint8_t* target, const std::int32_t* mix, std::uint32_t frames, std::uint32_t pin_channels,
                 std::uint32_t engine_channels) {
  if (pin_channels == engine_channels) {
    const std::uint32_t count = frames * pin_channels;
    for (std::uint32_t i = 0; i < count; ++i) store_sample<Sample>(target + i * sizeof(Sample), mix[i]);
    return;
  }
  for (std::uint32_t f = 0; f < frames; ++f) {
    const std::int32_t* in = mix + std::size_t{f} * engine_channels;
    std::uint8_t* out = target + std::size_t{f} * pin_channels * sizeof(Sample);
    for (std::uint32_t c = 0; c < pin_channels; ++c)
      store_sample<Sample>(out + c * sizeof(Sample), c < engine_channels ? in[c] : 0);
  }
}

// Where the mixer stands in one transfer for one pin.
struct mix_cursor {
  std::uint32_t frame;
  std::uint32_t channel;
};

// Takes the samples of one slot into the mix from the cursor on, up to the
// end of the transfer; answers how many samples it took.
template <typename Sample>
std::uint32_t mix_slot(std::int32_t* mix, std::uint32_t frames, std::uint32_t engine_channels,
                       std::uint32_t pin_channels, bool muted, const std::uint8_t* source, std::uint32_t available,
                       mix_cursor& at) {
  std::uint32_t taken = 0;
  auto one_sample = [&] {
    if (!muted && at.channel < engine_channels) {
      std::int32_t& out = mix[std::size_t{at.frame} * engine_channels + at.channel];
      out = saturating_mix_add(out, load_sample<Sample>(source + taken * sizeof(Sample)));
    }
    ++taken;
    if (++at.channel == pin_channels) {
      at.channel = 0;
      ++at.frame;
    }
  };
  // The rest of a frame that the previous slot began.
  while (at.channel != 0 && taken < available && at.frame < frames) one_sample();
  if (at.channel == 0) {
    std::uint32_t whole = (available - taken) / pin_channels;
    if (whole > frames - at.frame) whole = frames - at.frame;
    if (!muted)
      add_frames<Sample>(mix + std::size_t{at.frame} * engine_channels, source + taken * sizeof(Sample), whole,
                         pin_channels, engine_channels);
    taken += whole * pin_channels;
    at.frame += whole;
  }
  // The start of a frame that the next slot ends.
  while (taken < available && at.frame < frames) one_sample();
  return taken;
}

}  // namespace

void stream_engine::render_mix(std::int32_t* mix, std::uint32_t frames, bool& flip) {
  bool ac3_running = false;
  for (const PinStream* s = pin_streams_; s != nullptr; s = s->next)
    if (s->running && s->is_output() && s->format.kind == format_kind_ac3) ac3_running = true;

  const bool mute_all = device_->mute_wdm() != 0;
  bool ac3_taken = false;
  for (PinStream* s = pin_streams_; s != nullptr; s = s->next) {
    if (!s->running || !s->is_output() || s->is_midi()) continue;
    bool muted = mute_all;
    if (s->format.kind == format_kind_ac3) {
      // Only one compressed stream can reach the receiver.
      muted = muted || ac3_taken;
      ac3_taken = true;
    } else if (ac3_running) {
      muted = true;
    }
    mix_pin(*s, mix, frames, muted);
  }
  direct_->output_mix(*this, mix, frames, flip);
}

void stream_engine::mix_pin(PinStream& stream, std::int32_t* mix, std::uint32_t frames, bool muted) {
  const std::uint32_t sample_bytes = stream.sample_bytes();
  const std::uint32_t pin_channels = stream.format.channels;
  const std::uint32_t engine_channels = format_.channels;
  if ((sample_bytes != 2 && sample_bytes != 4) || pin_channels == 0 || engine_channels == 0) return;

  mix_cursor at{0, stream.mix_channel < pin_channels ? stream.mix_channel : 0};
  bool released = false;
  while (at.frame < frames) {
    ring_slot* slot = stream.ring.consumer_slot();
    if (slot == nullptr) break;
    // Bytes at the end of a slot that make no whole sample are dropped.
    const std::uint32_t available = slot->remaining() / sample_bytes;
    const std::uint8_t* source = slot->buffer + slot->consumed;
    const std::uint32_t taken =
        sample_bytes == 2
            ? mix_slot<std::int16_t>(mix, frames, engine_channels, pin_channels, muted, source, available, at)
            : mix_slot<std::int32_t>(mix, frames, engine_channels, pin_channels, muted, source, available, at);
    slot->consumed += taken * sample_bytes;
    stream.engine_bytes += std::uint64_t{taken} * sample_bytes;
    if (slot->remaining() < sample_bytes) {
      stream.ring.release_consumed();
      released = true;
    }
  }
  stream.mix_channel = at.channel;
  if (released) request_processing(stream);
}

void stream_engine::capture_distribution(std::int32_t* mix, std::uint32_t frames, bool& flip) {
  for (PinStream* s = pin_streams_; s != nullptr; s = s->next) {
    if (!s->running || s->is_output() || s->is_midi()) continue;
    capture_to_pin(*s, mix, frames);
  }
  direct_->input_copy(*this, mix, frames, flip);
}

void stream_engine::capture_to_pin(PinStream& stream, const std::int32_t* mix, std::uint32_t frames) {
  const std::uint32_t sample_bytes = stream.sample_bytes();
  const std::uint32_t pin_channels = stream.format.channels;
  const std::uint32_t engine_channels = format_.channels;
  if ((sample_bytes != 2 && sample_bytes != 4) || pin_channels == 0 || engine_channels == 0 || frames == 0) return;
  const std::uint64_t bytes = std::uint64_t{frames} * pin_channels * sample_bytes;
  if (bytes > UINT32_MAX) return;
  // A pin that fell behind loses its oldest audio, not the newest: when it
  // catches up it goes on from the sound of now, late but never silent.
  if (stream.ring.full()) stream.ring.release_consumed();
  ring_slot* slot = stream.ring.producer_slot(static_cast<std::uint32_t>(bytes));
  if (slot == nullptr) return;
  if (sample_bytes == 2)
    take_frames<std::int16_t>(slot->buffer, mix, frames, pin_channels, engine_channels);
  else
    take_frames<std::int32_t>(slot->buffer, mix, frames, pin_channels, engine_channels);
  slot->length = static_cast<std::uint32_t>(bytes);
  stream.ring.commit_produced();
  stream.engine_bytes += bytes;
  request_processing(stream);
}

}  // namespace usb
