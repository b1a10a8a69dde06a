// Direct-stream clients in real time: the bus's frame thread completes
// transfers and the kernel's workers mix, copy and flip while the client
// creates, arms, serves, releases, creates again and closes (run under
// ThreadSanitizer too).

#include <gtest/gtest.h>

#include "common/sample_rates.h"
#include "tests/usb/direct_stream_client.h"
#include "tests/usb/usb_machine.h"

namespace usb_test {
namespace {

class DirectStreamThreads : public UsbMachineTest {
 protected:
  DirectStreamThreads() : UsbMachineTest(true) {}
};

TEST_F(DirectStreamThreads, CreateServeAndReleaseWhileTransfersComplete) {
  preset_parameter("disable_rukrnlap", 1);
  preset_parameter("def_sr", 48000);
  plug();
  interface->set_loopback(true);
  run_ms(150);
  direct_stream_client client(filter_path("WAVEOUT01"), filter_path("WAVEIN01"), common::sync_mode_event);
  std::uint32_t flips = 0;
  for (std::uint32_t half : {128u, 256u, 128u}) {
    ASSERT_EQ(client.create(common::rate_bit_48000, half), 0u) << half;
    run_ms(50);
    client.arm();
    // At least 200 ms, and on a loaded machine until a flip came (at most 5 s).
    for (int i = 0; i < 200 || (client.flips <= flips && i < 5000); ++i) {
      run_ms(1);
      client.service();
    }
    ASSERT_EQ(client.release(), 0u) << half;
    EXPECT_GT(client.flips, flips) << half;
    flips = client.flips;
  }
  ASSERT_EQ(client.create(common::rate_bit_48000, 256), 0u);
  client.arm();
  run_ms(50);
  client.close();
  EXPECT_EQ(device()->direct_streams().block_count(), 0u);
}

}  // namespace
}  // namespace usb_test
