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

using WaveLoopback = UsbMachineTest;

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
  // Three seconds in frames of 10 ms, every bit pattern: the interface
  // receives their upper 24 bits, and they come back through the loop.
  const std::vector<std::int32_t> signal = test_signal(rate * 3 * 2, 11);
  std::vector<std::int32_t> recorded;
  ASSERT_EQ(play_and_record(player, recorder, signal, rate / 100 * 2, 50, recorded), 0u);
  EXPECT_TRUE(holds_signal(interface->captured_output(), signal, 0xFFFFFF00u));
  EXPECT_EQ(first_nonzero(interface->captured_output()) % 2, 0u) << "frames stay whole";
  EXPECT_TRUE(holds_signal(recorded, signal, 0xFFFFFF00u));
}

}  // namespace
}  // namespace usb_test
