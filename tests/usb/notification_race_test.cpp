// Broadcasts from an endpoint worker while sessions register, read,
// unregister and close: a queue is reached whole or not at all; and a
// reader that reverses each drain gets a worker's messages in order.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/usb/device_fixture.h"
#include "usb/notification_queue.h"

namespace usb_test {
namespace {

using namespace common;

// The worker posts kMessages numbered messages while this thread drains the queue. The test
// expects each drain to come back newest first, so reversing a drain must restore the posting
// order.
TEST(NotificationQueueRace, AReaderDrainingWhileAWorkerPostsGetsEveryMessageInOrder) {
  usb::NotificationQueue queue(nullptr);
  constexpr std::uint32_t kMessages = 20000;
  // numbered splits n into its high bits and its low seven bits between two fixed end bytes. For
  // example, 300 gives {0xF0, 2, 44, 0xF7}, so every n below kMessages yields a distinct message.
  const auto numbered = [](std::uint32_t n) {
    return std::vector<std::uint8_t>{0xF0, static_cast<std::uint8_t>(n >> 7), static_cast<std::uint8_t>(n & 0x7F), 0xF7};
  };
  // read counts the messages taken so far, including those still held in drain. The worker's wait
  // loop compares against it, so taken messages free room before they are reordered.
  std::atomic<std::uint32_t> read{0};
  std::thread worker([&] {
    for (std::uint32_t n = 0; n < kMessages; ++n) {
      // Never more unread than the ring holds.
      while (n - read.load() >= usb::notification_queue_bound / 2) std::this_thread::yield();
      const auto message = numbered(n);
      EXPECT_EQ(queue.post(message.data(), static_cast<std::uint32_t>(message.size())), status_success);
    }
  });
  std::vector<std::vector<std::uint8_t>> in_order, drain;
  std::uint8_t bytes[16];
  while (in_order.size() < kMessages) {
    std::uint32_t length = 0;
    const nt_status status = queue.take(bytes, sizeof bytes, length);
    if (status == status_success) {
      drain.emplace_back(bytes, bytes + length);
    } else {
      ASSERT_EQ(status, status_nothing_queued);
      // status_nothing_queued ends a drain, and only then is the batch appended in reverse. Posts
      // 0, 1, 2 taken as 2, 1, 0 land in in_order as 0, 1, 2.
      in_order.insert(in_order.end(), drain.rbegin(), drain.rend());
      drain.clear();
      std::this_thread::yield();
    }
    read.store(static_cast<std::uint32_t>(in_order.size() + drain.size()));
  }
  worker.join();
  for (std::uint32_t n = 0; n < kMessages; ++n) ASSERT_EQ(in_order[n], numbered(n)) << n;
}

// Three threads use the device's session queues while the worker broadcasts. Two readers cycle
// through register, receive and unregister, and churn opens clients that close while still
// registered.
TEST_F(DeviceTest, BroadcastsRaceRegistrationsReadsAndCloses) {
  usb::notification_queue_factory queues;
  fake_workers& fake = device->workers_fake;
  device->set_workers({&fake, &queues, &fake, &fake});

  std::atomic<bool> done{false};
  std::atomic<int> unexpected{0}, read{0};
  std::thread worker([&] {
    const std::uint8_t message[] = {0xF0, 0x7D, 0x01, 0xF7};
    // Goes on until the readers have read some: a loaded machine may start
    // them late (bounded in time, not in broadcasts).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The loop runs at least 3000 broadcasts. After that it keeps going only while fewer than 10
    // reads have succeeded and the deadline has not passed.
    for (int i = 0; i < 3000 || (read.load() < 10 && std::chrono::steady_clock::now() < deadline); ++i)
      device->session_queues().broadcast(message, sizeof message);
    done = true;
  });
  // Each pass registers, tries twenty receives and unregisters. status_nothing_queued is an
  // ordinary empty answer; any other failure counts as unexpected.
  auto reader = [&] {
    client c(*device, engine);
    // The payload is a vendor_request header followed by 16 bytes of room for a received message.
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
  // Once every thread is joined, no queue may remain, including those left registered by churn's
  // closed clients.
  EXPECT_EQ(device->session_queues().size(), 0u);
}

}  // namespace
}  // namespace usb_test
