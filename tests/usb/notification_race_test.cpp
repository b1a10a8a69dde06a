// Broadcasts from an endpoint worker while sessions register, read,
// unregister and close: a queue is reached whole or not at all.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/usb/device_fixture.h"
#include "usb/notification_queue.h"

namespace usb_test {
namespace {

using namespace common;

TEST_F(DeviceTest, BroadcastsRaceRegistrationsReadsAndCloses) {
  usb::notification_queue_factory queues;
  fake_workers& fake = device->workers_fake;
  device->set_workers({&fake, &queues, &fake, &fake});

  std::atomic<bool> done{false};
  std::atomic<int> unexpected{0}, read{0};
  std::thread worker([&] {
    const std::uint8_t message[] = {0xF0, 0x7D, 0x01, 0xF7};
    // Goes on until the readers have read some (bounded).
    for (int i = 0; i < 200000 && (i < 3000 || read.load() < 10); ++i)
      device->session_queues().broadcast(message, sizeof message);
    done = true;
  });
  auto reader = [&] {
    client c(*device, engine);
    std::vector<std::uint8_t> payload(sizeof(vendor_request) + 16);
    const vendor_request receive{vendor_tag_sysex, vendor_op_sysex_receive};
    std::memcpy(payload.data(), &receive, sizeof receive);
    while (!done) {
      if (c.send_record(ctrl_notification, notification_request{notification_op_register, 0, 0}).status !=
          status_success)
        ++unexpected;
      for (int i = 0; i < 20; ++i) {
        const nt_status status = c.send(ctrl_vendor, payload).status;
        if (status == status_success) {
          ++read;
        } else if (status != status_nothing_queued) {
          ++unexpected;
        }
      }
      if (c.send_record(ctrl_notification, notification_request{notification_op_unregister, 0, 0}).status !=
          status_success)
        ++unexpected;
    }
  };
  std::thread first(reader), second(reader);
  std::thread churn([&] {
    while (!done) {
      client c(*device, engine);
      c.send_record(ctrl_notification, notification_request{notification_op_register, 0, 0});
    }  // closed with its queue registered
  });
  worker.join();
  first.join();
  second.join();
  churn.join();
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_GT(read.load(), 0);
  EXPECT_EQ(device->session_queues().size(), 0u);
}

}  // namespace
}  // namespace usb_test
