// URBs carried by kernel requests: completion at dispatch level, request
// reuse and cancellation.

#include <gtest/gtest.h>

#include "platform/kernel/checks.h"
#include "platform/usb/urb_request.h"
#include "tests/platform/usb/usb_test_driver.h"

namespace pu = platform::usb;

TEST(UrbRequest, CompletesTheRequestAtDispatchLevelAndCancelsThroughIt) {
  yelt::test::usb_test_driver driver;
  ASSERT_EQ(driver.select_configuration(), pu::status_success);
  pu::usbd_pipe_handle midi_in = driver.pipe_of(3, 0, 0x84);
  std::vector<uint8_t> buffer(64);
  pu::urb_bulk_or_interrupt_transfer read = yelt::test::bulk_urb(midi_in, buffer, true);

  platform::kernel::request request;
  request.code = pu::ioctl_internal_usb_submit_urb;
  request.context = &read;
  int completions = 0;
  bool at_dispatch = false;
  auto completion = [&](platform::kernel::request&) {
    ++completions;
    at_dispatch = platform::kernel::at_dispatch_level();
    return platform::status_more_processing_required;  // the request is reused
  };

  // A pending read that the device answers.
  read.transfer_buffer_length = 64;
  request.push_completion(completion);
  ASSERT_EQ(pu::submit_urb_request(*driver.port, request), pu::status_pending);
  driver.device->perform({sim::script_action_kind::status_report});
  driver.advance(1);
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(at_dispatch);
  EXPECT_EQ(request.status(), pu::status_success);

  // The same request again, cancelled while the device has nothing to send.
  read.transfer_buffer_length = 64;
  request.push_completion(completion);
  ASSERT_EQ(pu::submit_urb_request(*driver.port, request), pu::status_pending);
  driver.advance(5);
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(request.cancel());
  EXPECT_EQ(completions, 2);
  EXPECT_EQ(request.status(), pu::status_cancelled);
  EXPECT_EQ(read.hdr.status, pu::usbd_status_canceled);

  // Cancelled once, the request is reused: its next read is not cancelled.
  request.reuse();
  EXPECT_FALSE(request.cancelled());
  EXPECT_FALSE(request.completed());
  read.transfer_buffer_length = 64;
  request.push_completion(completion);
  ASSERT_EQ(pu::submit_urb_request(*driver.port, request), pu::status_pending);
  driver.advance(5);
  EXPECT_EQ(completions, 2) << "still waiting for the device";
  driver.device->perform({sim::script_action_kind::status_report});
  driver.advance(1);
  EXPECT_EQ(completions, 3);
  EXPECT_EQ(request.status(), pu::status_success);
  EXPECT_EQ(read.hdr.status, pu::usbd_status_success);

  // Cancelled before it reaches the bus, it completes at once and never runs.
  request.reuse();
  request.push_completion(completion);
  EXPECT_FALSE(request.cancel()) << "no cancel routine yet";
  EXPECT_EQ(pu::submit_urb_request(*driver.port, request), pu::status_cancelled);
  EXPECT_EQ(completions, 4);
  driver.device->perform({sim::script_action_kind::status_report});
  driver.advance(1);
  EXPECT_EQ(completions, 4);

  // A request that is not a URB submission fails at once.
  platform::kernel::request wrong;
  wrong.code = 0x1234;
  EXPECT_EQ(pu::submit_urb_request(*driver.port, wrong), pu::status_invalid_parameter);
  EXPECT_TRUE(wrong.completed());
}
