// A staged reset from user mode racing power transitions and session churn.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/usb/device_fixture.h"

namespace usb_test {
namespace {

using namespace common;

TEST_F(DeviceTest, ResetRacesPowerTransitions) {
  std::atomic<bool> unexpected{false};
  std::thread resetter([&] {
    client c(*device, engine);
    for (int round = 0; round < 200; ++round) {
      for (std::uint32_t stage = 1; stage <= 3; ++stage) {
        reset_request request{reset_op_run_stage, stage};
        const nt_status status = c.send_record(ctrl_reset, request).status;
        if (status != status_success && status != status_device_busy && status != status_invalid_parameter)
          unexpected = true;
      }
    }
  });
  std::thread power([&] {
    for (int round = 0; round < 200; ++round) {
      device->set_power(4, usb::power_state_on);
      device->set_power(usb::power_state_on, 4);
    }
  });
  std::thread churn([&] {
    for (int round = 0; round < 200; ++round) {
      client c(*device, engine);
      reset_request request{reset_op_run_stage, 1};
      c.send_record(ctrl_reset, request);
    }  // each close finishes the reset it began
  });
  resetter.join();
  power.join();
  churn.join();
  EXPECT_FALSE(unexpected);
  // Whatever interleaving happened, one more full cycle leaves the device at stage 0.
  for (std::uint32_t stage = device->current_reset_stage() + 1; stage <= 3; ++stage)
    EXPECT_EQ(device->reset_stage(stage), status_success);
  EXPECT_EQ(device->current_reset_stage(), 0u);
  EXPECT_EQ(session->send(ctrl_driver_info, std::vector<std::uint8_t>(392)).status, status_success);
}

}  // namespace
}  // namespace usb_test
