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

  for (int cycle = 0; cycle < 12; ++cycle) {
    const auto submitted = [&] { return output->submitted_transfers() + input->submitted_transfers(); };
    const std::uint32_t before = submitted();
    // 300 frames ahead: a loaded machine may stall the test for longer than
    // the device's 100 between reading the frame and submitting.
    start_engines(300);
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
  player.join();
}

}  // namespace
}  // namespace usb_test
