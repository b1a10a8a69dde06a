// The USB class: its identity record and the vendor requests that carry
// system-exclusive messages.

#include <climits>
#include <cstring>
#include <deque>
#include <vector>

#include "common/control_request.h"
#include "tests/ruaudapi/api_fixture.h"

namespace ruaudapi_test {
namespace {

class UsbDeviceTest : public ApiTest {
 protected:
  // A device whose session has a notification queue.
  usb_device_ptr open_listening() {
    // The session is opened with argument 1 and registered with a nonzero placeholder pointer;
    // recv needs a registered notification queue, as the test below shows.
    auto device = open_usb(1);
    EXPECT_EQ(device->register_notification(reinterpret_cast<void*>(std::uintptr_t{1}), 0), 0);
    return device;
  }
  // The fake's queue itself, so tests can push messages and check what recv removed.
  std::deque<std::vector<std::uint8_t>>& queue() { return kernel_device->workers_fake.messages; }
};

TEST_F(UsbDeviceTest, UsbIdentityIsReadAtOpenAndKeptAfterClose) {
  usb_device_ptr device(create_usb_audio_device());
  // Vendor and model read 0 until open reads the USB identity.
  EXPECT_EQ(device->vendor(), 0);
  EXPECT_EQ(device->model(), 0);
  ASSERT_EQ(device->open(paths[0].c_str(), common::client_id_string, nullptr), 0);
  EXPECT_EQ(device->vendor(), 0xF1E7);
  EXPECT_EQ(device->model(), 0x0390);
  device_info_usb info{};
  EXPECT_EQ(device->get_info(&info), 0);
  EXPECT_EQ(info.max_packet_size0, 64);
  EXPECT_EQ(device->get_info(nullptr), ruapi_error_null_argument);
  device->close();
  // The identity survives close, while get_info needs an open device.
  EXPECT_EQ(device->vendor(), 0xF1E7);
  EXPECT_EQ(device->get_info(&info), ruapi_error_not_open);

  device_ptr plain(create_audio_device());
  ASSERT_EQ(plain->open(paths[0].c_str(), common::client_id_string, nullptr), 0);
  // A plain audio device reports vendor 0 even on the same path.
  EXPECT_EQ(plain->vendor(), 0);
}

TEST_F(UsbDeviceTest, SendQueuesTheMessageForTheDevice) {
  auto device = open_usb();
  std::vector<unsigned char> message = {0xF0, 0x7D, 0x01, 0x02, 0xF7};
  ASSERT_EQ(device->send_sysex(static_cast<int>(message.size()), message.data()), 0);
  EXPECT_EQ(kernel_device->workers_fake.sent, std::vector<std::uint8_t>(message.begin(), message.end()));

  // On this device send_hid rejects the sysex message as an invalid parameter.
  EXPECT_EQ(device->send_hid(static_cast<int>(message.size()), message.data()), ruapi_error_invalid_parameter);
  EXPECT_EQ(device->send_sysex(-1, message.data()), ruapi_error_invalid_parameter);
  // Lengths below zero and INT_MAX are rejected before any data is read.
  EXPECT_EQ(device->send_sysex(INT_MAX, message.data()), ruapi_error_invalid_parameter);
  EXPECT_EQ(device->send_sysex(5, nullptr), ruapi_error_null_argument);
}

TEST_F(UsbDeviceTest, ReceiveTakesOneQueuedMessageThatFits) {
  auto device = open_listening();
  unsigned char bytes[64];
  int length = 16;
  EXPECT_EQ(device->recv_sysex(&length, bytes), ruapi_error_nothing_queued);
  // Nothing queued: length keeps its value.
  EXPECT_EQ(length, 16);

  std::vector<std::uint8_t> message(20);
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i + 1);
  queue().push_back(message);
  std::memset(bytes, 0xAA, sizeof bytes);
  length = 16;
  // A 20-byte message does not fit 16 bytes: length stays 16, the buffer is untouched and the
  // message stays queued.
  EXPECT_EQ(device->recv_sysex(&length, bytes), ruapi_error_too_small);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(bytes[0], 0xAA);
  EXPECT_EQ(queue().size(), 1u);  // still queued

  length = 64;
  ASSERT_EQ(device->recv_sysex(&length, bytes), 0);
  // Length becomes the message size, 20, and byte 20 onward keeps its fill.
  EXPECT_EQ(length, 20);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 20), message);
  EXPECT_EQ(bytes[20], 0xAA);
  EXPECT_TRUE(queue().empty());

  queue().push_back(message);
  length = 64;
  EXPECT_EQ(device->recv_hid(&length, bytes), ruapi_error_invalid_parameter);
  // Each bad length is rejected and written back unchanged.
  for (int bad : {-1, INT_MIN, INT_MAX}) {
    length = bad;
    EXPECT_EQ(device->recv_sysex(&length, bytes), ruapi_error_invalid_parameter) << bad;
    EXPECT_EQ(length, bad);
  }
  length = 64;
  EXPECT_EQ(device->recv_sysex(&length, nullptr), ruapi_error_null_argument);
  EXPECT_EQ(device->recv_sysex(nullptr, bytes), ruapi_error_null_argument);
  // None of the failing calls consumed the queued message.
  EXPECT_EQ(queue().size(), 1u);
}

TEST_F(UsbDeviceTest, ReceiveWithoutANotificationQueueFails) {
  auto device = open_usb(1);
  queue().push_back({0xF0, 0xF7});
  unsigned char bytes[8];
  int length = 8;
  // Without a registered queue recv fails generally, even with a message waiting.
  EXPECT_EQ(device->recv_sysex(&length, bytes), ruapi_error_general_failure);
  // Unregistering before any register is an invalid parameter.
  EXPECT_EQ(device->unregister_notification(), ruapi_error_invalid_parameter);
  EXPECT_EQ(device->register_notification(reinterpret_cast<void*>(std::uintptr_t{1}), 0), 0);
  EXPECT_EQ(device->recv_sysex(&length, bytes), 0);
  EXPECT_EQ(device->unregister_notification(), 0);
}

TEST_F(UsbDeviceTest, StatusReadThroughTheVendorRequest) {
  auto device = open_usb();
  kernel_device->status_block_[0] = 11;
  kernel_device->status_block_[9] = 99;
  common::vendor_status_answer record{{common::vendor_tag_status, common::vendor_op_status_read}, {}};
  int length = sizeof record;
  ASSERT_EQ(device->vendor_specific_request(&record, &length), 0);
  // The answer is 48 bytes long; status words 0 and 9 come straight from the fake's status block.
  EXPECT_EQ(length, 48);
  EXPECT_EQ(record.status[0], 11u);
  EXPECT_EQ(record.status[9], 99u);
  length = 40;
  // A length of 40 is below the 48-byte answer, so the request is refused as too small.
  EXPECT_EQ(device->vendor_specific_request(&record, &length), ruapi_error_too_small);
  EXPECT_EQ(device->vendor_specific_request(&record, nullptr), ruapi_error_null_argument);
}

}  // namespace
}  // namespace ruaudapi_test
