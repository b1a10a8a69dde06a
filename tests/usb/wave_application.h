#pragma once
// What a Windows audio application does with user::ks_client on the
// driver's wave filters: open a streaming pin with the filter's
// intersection, queue frames of samples to play or empty frames to
// record, and collect them. Every call answers a Win32 code (0: success).
// Not thread-safe per client, as ks_client.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/user/ks_client.h"

namespace usb_test {

// The streaming pin of a wave filter: first on a render filter, after the
// bridge pin on a capture filter.
inline constexpr std::uint32_t render_pin = 0;
inline constexpr std::uint32_t capture_pin = 1;

// A signal that sets every bit pattern: 32-bit samples from a seed.
std::vector<std::int32_t> test_signal(std::size_t samples, std::uint64_t seed);

// A PCM range of `channels` channels at one rate, for the intersection.
ks::ks_data_range_audio pcm_range(std::uint32_t min_bits, std::uint32_t max_bits, std::uint32_t rate,
                                  std::uint32_t channels = 2);

// Opens a wave filter's streaming pin with the format the filter's
// intersection answers for a 2-channel range at `rate` with 16 to 32 bits,
// or with `format` when given.
std::uint32_t open_wave_pin(user::ks_client& client, const std::string& path, std::uint32_t pin, std::uint32_t rate,
                            const std::vector<std::uint8_t>& format = {});

// Queues samples on a render pin in frames of `frame_samples` samples of
// `bytes` each (the upper bytes of each 32-bit sample); tokens of each frame.
std::uint32_t push_samples(user::ks_client& client, const std::vector<std::int32_t>& samples,
                           std::size_t frame_samples, std::uint32_t bytes, std::vector<std::uint64_t>& tokens);
// Queues `count` empty frames of `frame_bytes` on a capture pin.
std::uint32_t pull_frames(user::ks_client& client, std::size_t count, std::uint32_t frame_bytes,
                          std::vector<std::uint64_t>& tokens);
// Waits for every frame in order and appends the bytes they returned as
// 32-bit samples (narrower samples in the upper bytes).
std::uint32_t collect_samples(user::ks_client& client, const std::vector<std::uint64_t>& tokens, std::uint32_t bytes,
                              std::vector<std::int32_t>& samples, std::uint32_t timeout_ms = 2000);

// Plays `signal` (32-bit samples) through an open render pin in frames of
// `frame_samples` while an open capture pin records 32-bit samples, with
// `extra_frames` more recorded for the way through the loop; both pins
// run. Appends what was recorded.
std::uint32_t play_and_record(user::ks_client& player, user::ks_client& recorder, const std::vector<std::int32_t>& signal,
                              std::size_t frame_samples, std::size_t extra_frames, std::vector<std::int32_t>& recorded);

// Whether `recorded` holds `signal` under `mask` whole and in order after
// its leading silence.
testing::AssertionResult holds_signal(const std::vector<std::int32_t>& recorded,
                                      const std::vector<std::int32_t>& signal, std::uint32_t mask);

// The index of the first non-zero sample (the size when none).
std::size_t first_nonzero(const std::vector<std::int32_t>& samples);

}  // namespace usb_test
