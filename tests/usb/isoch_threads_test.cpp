// The device's isochronous engines in real time: the bus's frame thread
// completes transfers, the kernel's workers process them, while the test
// stops and starts the engines over and over and an application plays
// into WAVEOUT01, records WAVEIN01 and reads the streaming status (run
// under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>
#include <vector>

#include "common/records.h"
#include "platform/core/clock.h"
#include "tests/usb/usb_machine.h"

namespace usb_test {
namespace {

class IsochThreadsTest : public UsbMachineTest {
 protected:
  IsochThreadsTest() : UsbMachineTest(true) {}
};

// Keeps a few frames queued on a pin, collecting those that completed.
void keep_queued(user::ks_client& client, std::deque<std::uint64_t>& queued, bool render) {
  while (!queued.empty() && client.collect(queued.front(), nullptr) != user::error_io_pending) queued.pop_front();
  while (queued.size() < 4) {
    std::uint64_t token = 0;
    const std::uint32_t code = render ? client.push(std::vector<std::uint8_t>(96 * 8, 0x40), &token)
                                      : client.pull(96 * 8, &token);
    if (code != 0) return;
    queued.push_back(token);
  }
}

TEST_F(IsochThreadsTest, ManyStartAndStopCyclesWithTransfersCompleting) {
  preset_parameter("def_sr", 48000);
  preset_parameter("max_descriptors", 4);
  preset_parameter("isoch_packets_per_descriptor", 2);
  ASSERT_NO_FATAL_FAILURE(plug_looped());
  const auto output = engine(true), input = engine(false);
  ASSERT_TRUE(output && input);

  user::ks_client player, recorder;
  ASSERT_EQ(open_wave_pin(player, filter_path("WAVEOUT01"), render_pin, 48000), 0u);
  ASSERT_EQ(open_wave_pin(recorder, filter_path("WAVEIN01"), capture_pin, 48000), 0u);
  ASSERT_EQ(player.set_state(ks::ks_state::run), 0u);
  ASSERT_EQ(recorder.set_state(ks::ks_state::run), 0u);

  std::atomic<bool> running{true};
  std::thread application([&] {
    std::deque<std::uint64_t> played, recorded;
    while (running) {
      keep_queued(player, played, true);
      keep_queued(recorder, recorded, false);
      common::streaming_status_entry entry{};
      output->fill_streaming_status(entry, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });

  for (int cycle = 0; cycle < 12; ++cycle) {
    const auto submitted = [&] { return output->submitted_transfers() + input->submitted_transfers(); };
    const std::uint32_t before = submitted();
    // 300 frames ahead: a loaded machine may stall the test for longer than
    // the device's 100 between reading the frame and submitting.
    restart_engines(300);
    // Wait until transfers have completed and been submitted again (at most
    // 3 s), then a little longer on some cycles so that stops meet transfers
    // at every stage.
    for (int waited = 0; waited < 3000 && submitted() < before + 2 * 4 + 6; waited += 5)
      platform::the_clock().sleep_ms(5);
    EXPECT_GE(submitted(), before + 2 * 4 + 6) << cycle;
    platform::the_clock().sleep_ms(cycle % 7);
    stop_engines();
    EXPECT_EQ(output->outstanding_transfers(), 0u) << cycle;
    EXPECT_EQ(input->outstanding_transfers(), 0u) << cycle;
  }
  running = false;
  application.join();
}

}  // namespace
}  // namespace usb_test
