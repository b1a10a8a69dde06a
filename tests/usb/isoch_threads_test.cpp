// Isochronous engines in real time: the bus's frame thread completes
// transfers, the kernel's workers process them, while the test starts and
// stops the engines over and over and another thread plays frames into a
// pin and reads the streaming status (run under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "tests/usb/isoch_fixture.h"

namespace usb_test {
namespace {

class IsochThreadsTest : public IsochTest {
 protected:
  IsochThreadsTest() : IsochTest(true) {}
};

TEST_F(IsochThreadsTest, ManyStartAndStopCyclesWithTransfersCompleting) {
  plug(sim::interface_options{}, 48000, {{"max_descriptors", 4}, {"isoch_packets_per_descriptor", 2}});
  interface->set_loopback(true);
  token_pin played, captured;
  add_pin(*output, played, 32, 2);
  add_pin(*input, captured, 32, 2);

  std::atomic<bool> running{true};
  std::thread player([&] {
    const std::vector<std::uint8_t> frame(96 * 8, 0x40);
    while (running) {
      push_frame(*output, played, frame);
      drain_frames(*input, captured);
      common::streaming_status_entry entry{};
      output->fill_streaming_status(entry, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });

  std::uint32_t completed_cycles = 0;
  for (int cycle = 0; cycle < 20; ++cycle) {
    const std::uint32_t before = output->submitted_transfers() + input->submitted_transfers();
    start_engines(100);
    platform::the_clock().sleep_ms(115 + cycle % 7);
    stop_engines();
    EXPECT_EQ(output->outstanding_transfers(), 0u) << cycle;
    EXPECT_EQ(input->outstanding_transfers(), 0u) << cycle;
    // Started 100 frames ahead, so a few transfers completed and were resubmitted.
    if (output->submitted_transfers() + input->submitted_transfers() > before + 2 * 4) ++completed_cycles;
  }
  running = false;
  player.join();
  EXPECT_GE(completed_cycles, 16u);
}

}  // namespace
}  // namespace usb_test
