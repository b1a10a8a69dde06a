// Notification queues and device groups from user mode on the simulated
// machine: sessions of two processes register with request 53 and an event
// of their own, the device's messages reach each of them, and the vendor
// receive reads them through DeviceIoControl; sessions join the device to
// a group and leave it when they close.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/control_request.h"
#include "common/records.h"
#include "tests/usb/private_channel.h"
#include "tests/usb/usb_machine.h"
#include "usb/device_groups.h"

namespace usb_test {
namespace {

using namespace common;
using bytes = std::vector<std::uint8_t>;

class NotificationRequests : public UsbMachineTest {
 protected:
  void SetUp() override {
    UsbMachineTest::SetUp();
    preset_parameter("disable_rukrnlap", 1);
    plug();
    ASSERT_NE(device(), nullptr);
  }
  // What an endpoint worker does with a message the interface sent.
  void device_sends(const bytes& message) {
    device()->engine_services().broadcast_device_message(message.data(), static_cast<std::uint32_t>(message.size()));
  }
};

TEST_F(NotificationRequests, EachSessionReadsTheDevicesMessagesNewestFirst) {
  notified_program first("first", filter_path("WAVEOUT01")), second("second", filter_path("WAVEOUT01"));
  ASSERT_EQ(first.started(), 0u);
  ASSERT_EQ(second.started(), 0u);
  ASSERT_EQ(first.register_queue(), 0u);
  ASSERT_EQ(second.register_queue(), 0u);
  // A second registration is refused and the first queue stays.
  EXPECT_EQ(second.register_queue(), error_invalid_parameter);

  const bytes older{0xF0, 0x7D, 0x7F, 0x10, 0x01, 0xF7};
  bytes newer(20, 0x11);
  newer.front() = 0xF0, newer.back() = 0xF7;
  device_sends(older);
  device_sends(newer);
  EXPECT_TRUE(first.woken());
  EXPECT_TRUE(second.woken());

  bytes message;
  EXPECT_EQ(first.receive(64, message), 0u);
  EXPECT_EQ(message, newer);
  EXPECT_EQ(first.receive(64, message), 0u);
  EXPECT_EQ(message, older);
  EXPECT_EQ(first.receive(64, message), error_nothing_queued);

  // Too little room: the message stays for a read with enough.
  EXPECT_EQ(second.receive(16, message), error_insufficient_buffer);
  EXPECT_EQ(second.receive(20, message), 0u);
  EXPECT_EQ(message, newer);
  EXPECT_EQ(second.receive(6, message), 0u);
  EXPECT_EQ(message, older);
}

TEST_F(NotificationRequests, UnregisteringAndClosingEndTheQueue) {
  notified_program reader("reader", filter_path("WAVEOUT01")), poller("poller", filter_path("WAVEOUT01"));
  ASSERT_EQ(reader.started(), 0u);
  ASSERT_EQ(poller.started(), 0u);
  ASSERT_EQ(reader.register_queue(), 0u);
  // A handle of no event of the caller's: registered all the same, read by polling.
  ASSERT_EQ(poller.notification(notification_op_register, 0x7777), 0u);
  EXPECT_EQ(device()->session_queues().size(), 2u);

  ASSERT_EQ(reader.notification(notification_op_unregister, 0), 0u);
  EXPECT_EQ(reader.notification(notification_op_unregister, 0), error_invalid_parameter);
  device_sends({0xF0, 0x01, 0xF7});
  bytes message;
  EXPECT_EQ(reader.receive(64, message), error_gen_failure);
  EXPECT_FALSE(reader.woken());
  EXPECT_EQ(poller.receive(64, message), 0u);
  EXPECT_EQ(message, (bytes{0xF0, 0x01, 0xF7}));

  // Registering again gets a fresh queue; a program that ends takes its queue along.
  ASSERT_EQ(reader.register_queue(), 0u);
  poller.end();
  EXPECT_EQ(device()->session_queues().size(), 1u);
  device_sends({0xF0, 0x02, 0xF7});
  EXPECT_TRUE(reader.woken());
  EXPECT_EQ(reader.receive(64, message), 0u);
  EXPECT_EQ(message, (bytes{0xF0, 0x02, 0xF7}));
}

TEST_F(NotificationRequests, TheDevicesGroupAnswersItsStatusFailureAndEndsWithItsSessions) {
  private_channel first(filter_path("WAVEOUT01")), second(filter_path("WAVEIN01"));
  ASSERT_EQ(first.open_session(), 0u);
  ASSERT_EQ(second.open_session(), 0u);
  group_token_request joined{0};
  ASSERT_EQ(first.request(ctrl_join, joined), 0u);
  ASSERT_NE(joined.token, 0u);
  group_token_request again{joined.token};
  EXPECT_EQ(second.request(ctrl_join, again), error_busy);  // the device is a member already
  EXPECT_EQ(second.request(ctrl_release, again), error_invalid_parameter);

  bytes status(sizeof(group_status_request) + sizeof(device_status_t), 0x5A);
  const group_status_request header{1, joined.token};
  std::memcpy(status.data(), &header, sizeof header);
  std::uint32_t returned = 99;
  EXPECT_EQ(first.request(ctrl_get_status, status, &returned), error_gen_failure);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(usb::driver_device_groups().group_count(), 1u);

  // Unplugged with the group held: the session's close ends it.
  unplug();
  first.client.close();
  second.client.close();
  machine->run_pending();
  EXPECT_EQ(usb::driver_device_groups().group_count(), 0u);
  EXPECT_FALSE(machine->device_present(instance));
}

}  // namespace
}  // namespace usb_test
