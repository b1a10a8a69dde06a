// The device's synchronous URBs on the simulated bus: strings, the frame
// number, class requests, configuration and alternate settings, and the
// outstanding-request count with its two events.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/pool.h"
#include "platform/usb/usb_bus.h"
#include "sim/simulated_interface.h"
#include "tests/platform/usb/usb_test_driver.h"
#include "usb/string_descriptor.h"
#include "usb/urb_channel.h"

namespace usb_test {
namespace {

namespace pu = platform::usb;
using common::nt_status;

// Each test gets its own bus on a virtual clock and a fresh interface.
class UrbChannel : public ::testing::Test {
 protected:
  void plug(sim::interface_options options = {}) {
    device = std::make_shared<sim::simulated_interface>(options);
    port = bus.attach(device);
    channel.attach(port.get());
    // After the reset the count stands at its base of 1, which only wait_for_io_drain removes.
    channel.reset_io_count();
  }
  void SetUp() override { plug(); }
  std::vector<std::uint8_t> configuration() {
    std::vector<std::uint8_t> bytes(1024);
    std::uint32_t received = 0;
    // Descriptor type 2 is the configuration descriptor; the buffer is cut down to the bytes the
    // device returned.
    EXPECT_EQ(channel.get_descriptor(2, 0, 0, bytes.data(), 1024, received), 0u);
    bytes.resize(received);
    return bytes;
  }
  // Waits (in real time) until the count reaches n.
  void wait_outstanding(std::uint32_t n) {
    while (channel.outstanding() != n) std::this_thread::yield();
  }

  yelt::test::virtual_clock clock;
  pu::usb_bus bus{clock, 5000};
  std::shared_ptr<sim::simulated_interface> device;
  std::shared_ptr<pu::usb_bus_device> port;
  usb::urb_channel channel;
};

TEST_F(UrbChannel, StringsFrameNumberAndClassRequest) {
  EXPECT_EQ(channel.get_string(1), u"Yelt");
  EXPECT_EQ(channel.get_string(3), u"YL000001");
  // String index 0 yields an empty string.
  EXPECT_EQ(channel.get_string(0), u"");
  // The channel's frame number follows the bus's current frame, even after the clock moves 7 ms.
  EXPECT_EQ(channel.get_frame_number(), bus.current_frame());
  clock.advance_ms(7);
  EXPECT_EQ(channel.get_frame_number(), bus.current_frame());

  // Three bytes, low byte first: 0x00BB80 is 48000, which the interface records as a rate request
  // for endpoint 0x01.
  std::uint8_t rate[3] = {0x80, 0xBB, 0x00};
  ASSERT_EQ(channel.class_control(0x22, 1, 0x0100, 0x01, rate, 3), 0u);
  const auto requests = device->rate_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].endpoint, 0x01);
  EXPECT_EQ(requests[0].rate, 48000u);
  // A finished request leaves the count back at its base of 1.
  EXPECT_EQ(channel.outstanding(), 1u);
}

TEST_F(UrbChannel, ConfigurationAndAlternateSettings) {
  const std::vector<std::uint8_t> config = configuration();
  ASSERT_EQ(channel.select_configuration(config.data(), config.size()), 0u);
  EXPECT_NE(channel.configuration_handle(), 0u);
  EXPECT_EQ(device->configuration(), 1);

  pu::usbd_interface_information pipes;
  // Interface 1, alternate setting 1 opens one isochronous pipe on endpoint 0x01, with a non-zero
  // handle that reset_pipe accepts.
  ASSERT_EQ(channel.select_alternate_setting(config.data(), config.size(), 1, 1, pipes), 0u);
  EXPECT_EQ(device->alternate_setting(1), 1);
  ASSERT_EQ(pipes.number_of_pipes, 1u);
  EXPECT_EQ(pipes.pipes[0].endpoint_address, 0x01);
  EXPECT_EQ(pipes.pipes[0].pipe_type, pu::usbd_pipe_type_isochronous);
  EXPECT_NE(pipes.pipes[0].pipe_handle, 0u);
  EXPECT_EQ(pipes.pipes[0].pipe_flags, pu::usbd_pf_map_add_transfers);
  EXPECT_EQ(channel.reset_pipe(pipes.pipes[0].pipe_handle), 0u);

  // Alternate setting 0 of a streaming interface and the MIDI interface ask for nothing.
  ASSERT_EQ(channel.select_alternate_setting(config.data(), config.size(), 1, 0, pipes), 0u);
  EXPECT_EQ(pipes.number_of_pipes, 0u);
  ASSERT_EQ(channel.select_alternate_setting(config.data(), config.size(), 3, 0, pipes), 0u);
  ASSERT_EQ(pipes.number_of_pipes, 2u);
  EXPECT_EQ(pipes.pipes[0].pipe_flags, 0u);

  // An alternate setting the configuration lacks is refused, and no configuration then returns the
  // interface to 0.
  EXPECT_EQ(channel.select_alternate_setting(config.data(), config.size(), 1, 7, pipes), 0xC0000182u);
  EXPECT_EQ(channel.select_no_configuration(), 0u);
  EXPECT_EQ(device->configuration(), 0);
}

TEST_F(UrbChannel, ConfigurationMissingADeclaredInterface) {
  std::vector<std::uint8_t> config = configuration();
  config[4] = 9;  // nine interfaces declared, five present
  // The declared count no longer matches the interfaces found, so selection fails.
  EXPECT_EQ(channel.select_configuration(config.data(), config.size()), 0xC0000001u);
}

TEST_F(UrbChannel, PoolFailureAnswersInsufficientResources) {
  std::uint8_t data[3] = {};
  for (std::uint64_t nth : {1u, 2u}) {  // the URB, then the request
    // Failing allocation 1 hits the URB and allocation 2 the request; either failure gives the
    // same status, and the frame number falls back to 0.
    platform::kernel::pool_fail_nth_allocation(nth);
    EXPECT_EQ(channel.class_control(0x22, 1, 0x0100, 0x01, data, 3), 0xC000009Au);
    platform::kernel::pool_fail_nth_allocation(nth);
    EXPECT_EQ(channel.get_frame_number(), 0u);
  }
  // 0 stops the failures; the failed requests leave the count at its base.
  platform::kernel::pool_fail_nth_allocation(0);
  EXPECT_EQ(channel.outstanding(), 1u);
}

// A request that never completes holds the count at 2 until it is cancelled
// or the device goes.
TEST_F(UrbChannel, OutstandingCountEventsAndCancel) {
  // With only the base count, the single-request event is set and the idle event stays clear until
  // a drain.
  EXPECT_TRUE(channel.single_request_event().read_state());
  EXPECT_FALSE(channel.idle_event().read_state());
  for (const bool detach : {false, true}) {
    SCOPED_TRACE(detach);
    // The injected fault keeps the next class request pending, so the sender thread blocks and the
    // count rises to 2.
    port->inject_fault({pu::usb_fault_kind::nak_forever, 0, 1, 1});
    nt_status status = 0;
    std::thread sender([&] {
      std::uint8_t data[3] = {};
      status = channel.class_control(0x22, 1, 0x0100, 0x01, data, 3);
    });
    wait_outstanding(2);
    EXPECT_FALSE(channel.single_request_event().read_state());
    // Both detaching the port and cancelling end the blocked request, each with its own status,
    // and bring the count back to 1.
    if (detach)
      bus.detach(port);
    else
      channel.cancel_published();
    sender.join();
    EXPECT_EQ(status, detach ? 0xC000009Du : 0xC0000120u);
    EXPECT_EQ(channel.outstanding(), 1u);
    EXPECT_TRUE(channel.single_request_event().read_state());
  }
  // The status the detach produced counts as the device being gone.
  EXPECT_TRUE(usb::device_gone_status(0xC000009D));
  // The drain removes the base count: outstanding reaches 0 and the idle event is set.
  channel.wait_for_io_drain();
  EXPECT_EQ(channel.outstanding(), 0u);
  EXPECT_TRUE(channel.idle_event().read_state());
}

// received is how many reply bytes the device delivered; the decoder sees only those.
struct string_case {
  std::string name;
  std::vector<std::uint8_t> reply;
  std::size_t received;
  std::u16string text;
};

TEST(StringDescriptor, RepliesBoundedByTheBytesReceived) {
  std::vector<std::uint8_t> long_reply = {254, 3};
  // A 254-byte descriptor holding 126 'a' characters, more than the 63 the decoder keeps.
  for (int i = 0; i < 126; ++i) long_reply.insert(long_reply.end(), {'a', 0});
  // Examples: length 40 with only 6 bytes received decodes 2 characters, and length 6 with 8
  // received also decodes 2; an odd length drops the last half character.
  const std::vector<string_case> cases = {
      {"plain", {8, 3, 'M', 0, '9', 0, 'v', 0}, 8, u"M9v"},
      {"odd length drops the last byte", {7, 3, 'M', 0, '9', 0, 'v'}, 7, u"M9"},
      {"length past the bytes received", {40, 3, 'M', 0, '9', 0}, 6, u"M9"},
      {"received past the length", {6, 3, 'M', 0, '9', 0, 'v', 0}, 8, u"M9"},
      {"cut to 63 characters", long_reply, long_reply.size(), std::u16string(63, u'a')},
      {"not a string", {8, 2, 'M', 0, '9', 0, 'v', 0}, 8, u""},
      {"length 3", {3, 3, 'M'}, 3, u""},
      {"one byte", {8}, 1, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy is sized to received, so the decoder has no bytes beyond what was delivered.
    std::vector<std::uint8_t> exact(c.reply.begin(), c.reply.begin() + c.received);
    exact.shrink_to_fit();
    EXPECT_EQ(usb::decode_string_descriptor(exact.data(), exact.size()), c.text);
  }
  std::u16string blanks = u"M9v  ";
  usb::strip_trailing_blanks(blanks);
  EXPECT_EQ(blanks, u"M9v");
  const std::uint8_t languages[] = {6, 3, 0x09, 0x04, 0x07, 0x04};
  // Language ids are 16-bit, low byte first, after the 2-byte header; with only 3 bytes no full id
  // fits and the answer is 0.
  EXPECT_EQ(usb::first_language_id(languages, sizeof languages), 0x0409);
  EXPECT_EQ(usb::first_language_id(languages, 3), 0);
}

}  // namespace
}  // namespace usb_test
