// Pin processing on the class layer's worker threads racing the mixer on
// another thread, in real time: every sample arrives once and in order,
// however the ring's slots are taken and given back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/user/ks_client.h"
#include "tests/support/machine_fixture.h"
#include "tests/usb/engine_fixture.h"
#include "tests/usb/engine_test_filter.h"

namespace usb_test {
namespace {

class PinMixerRace : public yelt::test::MachineTest {};

// The workers are threaded, so pins are processed on the class layer's threads while this thread
// mixes. A ring of 3 buffers holds two frames, so most pushes wait for the mixer to free a slot.
TEST_F(PinMixerRace, EverySampleOnceAndInOrder) {
  engine_services services;
  services.live.set(usb::usb_param_def_wave_ks_buffers, 3);
  const usb::format_record format{usb::format_kind_pcm, usb::format_direction_output, 32, 32, 48000, 2, 0x4, 0x8};
  auto engine = std::make_shared<base_engine>(services, format);
  engine->real_pins = true;
  engine_test_filters filters(ks::ks_worker::mode::threaded, services.mutex, {engine});
  user::ks_client client;
  ASSERT_EQ(client.open_filter(filters.path(0)), 0u);
  ASSERT_EQ(client.open_pin(engine_test_pin, pin_format_bytes(format)), 0u);
  ASSERT_EQ(client.set_state(ks::ks_state::run), 0u);

  // Frames of 1 to 7 stereo frames, numbered samples throughout.
  constexpr std::int32_t total_samples = 4000;
  std::vector<std::uint64_t> tokens;
  std::int32_t next = 1;
  // Frame sizes cycle 1, 2 … 7, 1 through size % 7 + 1, and the last frame is cut short at
  // total_samples.
  for (std::uint32_t size = 1; next <= total_samples; size = size % 7 + 1) {
    std::vector<std::int32_t> samples;
    // Samples are numbered from 1, so a zero in the mix can only be silence.
    for (std::uint32_t i = 0; i < size * 2 && next <= total_samples; ++i) samples.push_back(next++);
    std::vector<std::uint8_t> bytes(samples.size() * 4);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    std::uint64_t token = 0;
    ASSERT_EQ(client.push(bytes, &token), 0u);
    tokens.push_back(token);
  }

  std::vector<std::int32_t> heard;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (static_cast<std::int32_t>(heard.size()) < total_samples && std::chrono::steady_clock::now() < deadline) {
    // Each pass mixes up to 5 stereo frames under the engine lock. Zeros are dropped, so empty
    // passes and partly filled mixes add nothing to heard.
    std::vector<std::int32_t> mix(2 * 5, 0);
    bool flip = false;
    {
      platform::kernel::spin_lock_guard guard(engine->engine_lock());
      engine->render_mix(mix.data(), 5, flip);
    }
    for (std::int32_t sample : mix)
      if (sample != 0) heard.push_back(sample);
    std::this_thread::yield();
  }
  ASSERT_EQ(static_cast<std::int32_t>(heard.size()), total_samples);
  // Any lost, repeated or reordered sample breaks the run of 1 … total_samples.
  for (std::int32_t i = 0; i < total_samples; ++i) ASSERT_EQ(heard[i], i + 1) << "at " << i;
  // Every pushed frame must also complete once its samples are mixed.
  for (std::uint64_t token : tokens) EXPECT_EQ(client.wait(token, 5000, nullptr), 0u);
  client.close();
}

}  // namespace
}  // namespace usb_test
