// The driver end to end on the simulated machine: the default interface,
// looped back, plugged and started by Plug and Play; applications find its
// wave filters from user mode, play through WAVEOUT01 and record WAVEIN01
// with user::ks_client.

#include <gtest/gtest.h>

#include <vector>

#include "platform/ks/ks_guid.h"
#include "tests/usb/private_channel.h"
#include "tests/usb/usb_machine.h"

namespace usb_test {
namespace {

class WaveLoopback : public UsbMachineTest {
 protected:
  void SetUp() override {
    UsbMachineTest::SetUp();
    preset_parameter("disable_rukrnlap", 1);
  }
  void plug_looped(const sim::interface_options& options = {}) {
    plug(options);
    ASSERT_NE(device(), nullptr);
    ASSERT_TRUE(machine->device_started(instance));
    interface->set_loopback(true);
  }
};

TEST_F(WaveLoopback, FiltersAreNamedAfterTheProductString) {
  sim::interface_options options;
  options.product = "Stage Unit";
  plug_looped(options);
  EXPECT_FALSE(filter_path("WAVEOUT01").empty());
  EXPECT_FALSE(filter_path("WAVEIN01").empty());
  const auto names = friendly_names(ks::category_audio);
  EXPECT_NE(std::find(names.begin(), names.end(), u"Stage Unit Wave Out"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), u"Stage Unit Wave In"), names.end());
}

TEST_F(WaveLoopback, SecondsOfStereoReachTheInterfaceAndComeBackSampleForSample) {
  plug_looped();
  const std::uint32_t rate = 44100;
  user::ks_client player, recorder;
  ASSERT_EQ(open_wave_pin(player, filter_path("WAVEOUT01"), render_pin, rate), 0u);
  ASSERT_EQ(open_wave_pin(recorder, filter_path("WAVEIN01"), capture_pin, rate), 0u);
  ASSERT_EQ(recorder.set_state(ks::ks_state::run), 0u);

  // Three seconds in frames of 10 ms; the recording queued ahead with room
  // for the way through the loop.
  const std::size_t frame_samples = rate / 100 * 2;
  const std::vector<std::int32_t> signal = test_signal(rate * 3 * 2, 11);
  std::vector<std::uint64_t> recorded;
  ASSERT_EQ(pull_frames(recorder, 3 * 100 + 50, frame_samples * 4, recorded), 0u);
  ASSERT_EQ(player.set_state(ks::ks_state::run), 0u);
  std::vector<std::uint64_t> played;
  ASSERT_EQ(push_samples(player, signal, frame_samples, 4, played), 0u);
  std::vector<std::int32_t> ignored;
  ASSERT_EQ(collect_samples(player, played, 4, ignored, 5000), 0u);

  std::vector<std::int32_t> captured;
  ASSERT_EQ(collect_samples(recorder, recorded, 4, captured, 5000), 0u);
  const std::vector<std::int32_t> wire = interface->captured_output();
  const std::size_t lead = first_nonzero(wire);
  ASSERT_LE(lead + signal.size(), wire.size());
  EXPECT_EQ(lead % 2, 0u) << "frames stay whole";
  for (std::size_t i = 0; i < signal.size(); ++i)
    ASSERT_EQ(static_cast<std::uint32_t>(wire[lead + i]), static_cast<std::uint32_t>(signal[i]) & 0xFFFFFF00u) << i;
  const std::size_t start = first_nonzero(captured);
  ASSERT_LE(start + signal.size(), captured.size());
  for (std::size_t i = 0; i < signal.size(); ++i) ASSERT_EQ(captured[start + i], wire[lead + i]) << i;
}

}  // namespace
}  // namespace usb_test
