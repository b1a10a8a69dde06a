/*
 * Implements the user-mode helpers: a seeded generator of 32-bit samples, a PCM range for the
 * intersection, and the push, pull and collect cycle over ks_client tokens. Samples go out as
 * their upper bytes, least significant first, and collect_samples puts them back into the upper
 * bytes of a 32-bit value, so a round trip keeps the top bits and zeroes the rest. play_and_record
 * orders these steps so the recorder is queued and running before anything is played. Every
 * function stops at the first nonzero code and answers it.
 */
#include "tests/usb/wave_application.h"

#include <algorithm>

namespace usb_test {

// A 64-bit linear congruential generator that wraps modulo 2^64; each sample is the upper 32 bits
// of the state, and the same seed always gives the same signal.
std::vector<std::int32_t> test_signal(std::size_t samples, std::uint64_t seed) {
  std::vector<std::int32_t> signal(samples);
  std::uint64_t state = seed;
  for (auto& sample : signal) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    sample = static_cast<std::int32_t>(state >> 32);
  }
  return signal;
}

ks::ks_data_range_audio pcm_range(std::uint32_t min_bits, std::uint32_t max_bits, std::uint32_t rate,
                                  std::uint32_t channels) {
  ks::ks_data_range_audio r{};
  r.data_range.format_size = sizeof r;
  r.data_range.major_format = ks::dataformat_type_audio;
  r.data_range.sub_format = ks::dataformat_subtype_pcm;
  r.data_range.specifier = ks::dataformat_specifier_waveformatex;
  r.maximum_channels = channels;
  r.minimum_bits_per_sample = min_bits;
  r.maximum_bits_per_sample = max_bits;
  // Minimum and maximum are the same, so the range allows one rate only.
  r.minimum_sample_frequency = r.maximum_sample_frequency = rate;
  return r;
}

std::uint32_t open_wave_pin(user::ks_client& client, const std::string& path, std::uint32_t pin, std::uint32_t rate,
                            const std::vector<std::uint8_t>& format) {
  // A failed filter open is answered before any intersection is tried.
  if (const std::uint32_t code = client.open_filter(path); code != 0) return code;
  std::vector<std::uint8_t> chosen = format;
  // An empty format means the filter chooses: the intersection of a 2-channel range of 16 to 32
  // bits at rate.
  if (chosen.empty())
    if (const std::uint32_t code = client.intersect(pin, pcm_range(16, 32, rate), &chosen); code != 0) return code;
  return client.open_pin(pin, chosen);
}

std::uint32_t push_samples(user::ks_client& client, const std::vector<std::int32_t>& samples,
                           std::size_t frame_samples, std::uint32_t bytes, std::vector<std::uint64_t>& tokens) {
  // The last frame is shorter when the samples do not divide evenly into frames.
  for (std::size_t at = 0; at < samples.size(); at += frame_samples) {
    const std::size_t count = std::min(frame_samples, samples.size() - at);
    std::vector<std::uint8_t> frame(count * bytes);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t sample = static_cast<std::uint32_t>(samples[at + i]);
      for (std::uint32_t b = 0; b < bytes; ++b)
        frame[i * bytes + b] = static_cast<std::uint8_t>(sample >> (8 * (4 - bytes + b)));
    }
    // The token is added before the push, so after a failure the list also holds the failed
    // frame's token.
    tokens.emplace_back();
    if (const std::uint32_t code = client.push(frame, &tokens.back()); code != 0) return code;
  }
  return 0;
}

std::uint32_t pull_frames(user::ks_client& client, std::size_t count, std::uint32_t frame_bytes,
                          std::vector<std::uint64_t>& tokens) {
  for (std::size_t i = 0; i < count; ++i) {
    tokens.emplace_back();
    if (const std::uint32_t code = client.pull(frame_bytes, &tokens.back()); code != 0) return code;
  }
  return 0;
}

std::uint32_t collect_samples(user::ks_client& client, const std::vector<std::uint64_t>& tokens, std::uint32_t bytes,
                              std::vector<std::int32_t>& samples, std::uint32_t timeout_ms) {
  for (std::uint64_t token : tokens) {
    std::vector<std::uint8_t> frame;
    if (const std::uint32_t code = client.wait(token, timeout_ms, &frame); code != 0) return code;
    // A trailing part shorter than one sample is ignored.
    for (std::size_t at = 0; at + bytes <= frame.size(); at += bytes) {
      std::uint32_t sample = 0;
      // The inverse of the push: 0x56, 0x34, 0x12 with 3 bytes gives 0x12345600.
      for (std::uint32_t b = 0; b < bytes; ++b) sample |= std::uint32_t{frame[at + b]} << (8 * (4 - bytes + b));
      samples.push_back(static_cast<std::int32_t>(sample));
    }
  }
  return 0;
}

std::uint32_t play_and_record(user::ks_client& player, user::ks_client& recorder, const std::vector<std::int32_t>& signal,
                              std::size_t frame_samples, std::size_t extra_frames, std::vector<std::int32_t>& recorded) {
  const std::uint32_t frame_bytes = static_cast<std::uint32_t>(frame_samples * 4);
  std::vector<std::uint64_t> played, wanted;
  std::vector<std::int32_t> ignored;
  std::uint32_t code = recorder.set_state(ks::ks_state::run);
  // Frames to record round the signal up to whole frames and add extra_frames: 264600 samples in
  // frames of 882 give 300 + 50 frames.
  if (code == 0) code = pull_frames(recorder, (signal.size() + frame_samples - 1) / frame_samples + extra_frames, frame_bytes, wanted);
  if (code == 0) code = player.set_state(ks::ks_state::run);
  if (code == 0) code = push_samples(player, signal, frame_samples, 4, played);
  // The played frames are waited for but their bytes are discarded.
  if (code == 0) code = collect_samples(player, played, 4, ignored, 5000);
  if (code == 0) code = collect_samples(recorder, wanted, 4, recorded, 5000);
  return code;
}

testing::AssertionResult holds_signal(const std::vector<std::int32_t>& recorded,
                                      const std::vector<std::int32_t>& signal, std::uint32_t mask) {
  // The comparison starts at the first nonzero recorded sample, so silence ahead of the signal is
  // skipped.
  const std::size_t lead = first_nonzero(recorded);
  if (lead + signal.size() > recorded.size())
    return testing::AssertionFailure() << "only " << recorded.size() - lead << " of " << signal.size()
                                       << " samples after " << lead << " of silence";
  for (std::size_t i = 0; i < signal.size(); ++i)
    if (static_cast<std::uint32_t>(recorded[lead + i]) != (static_cast<std::uint32_t>(signal[i]) & mask))
      return testing::AssertionFailure() << "sample " << i << " is " << recorded[lead + i] << ", not "
                                         << static_cast<std::int32_t>(static_cast<std::uint32_t>(signal[i]) & mask);
  return testing::AssertionSuccess();
}

// Answers the size when every sample is zero or the vector is empty.
std::size_t first_nonzero(const std::vector<std::int32_t>& samples) {
  return static_cast<std::size_t>(
      std::find_if(samples.begin(), samples.end(), [](std::int32_t s) { return s != 0; }) - samples.begin());
}

}  // namespace usb_test
