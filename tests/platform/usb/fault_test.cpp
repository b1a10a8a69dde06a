// Fault injection: stalls, endless NAKs, transfer errors, malformed
// descriptors and the device going away.

#include <gtest/gtest.h>

#include "platform/usb/descriptor_walk.h"
#include "tests/platform/usb/usb_test_driver.h"

namespace pu = platform::usb;
using yelt::test::usb_test_driver;

namespace {

// Each test starts with the configuration selected and three pipes opened: the isochronous output
// of interface 1 alternate 1 and both MIDI bulk pipes of interface 3. The log is emptied so that
// entry indices count only the test's own completions.
struct fault_fixture : ::testing::Test {
  usb_test_driver driver;
  pu::usbd_pipe_handle iso_out = 0, midi_out = 0, midi_in = 0;
  std::vector<uint8_t> midi_buffer = std::vector<uint8_t>(64);
  std::vector<uint8_t> iso_buffer;

  void SetUp() override {
    ASSERT_EQ(driver.select_configuration(), pu::status_success);
    iso_out = driver.pipe_of(1, 1, 0x01);
    pu::usbd_interface_information midi;
    ASSERT_EQ(driver.select_alternate(3, 0, &midi), pu::status_success);
    // The MIDI interface lists its out pipe first and its in pipe, endpoint 0x84, second.
    midi_out = midi.pipes[0].pipe_handle;
    midi_in = midi.pipes[1].pipe_handle;
    driver.log.entries.clear();
  }
  // Fills urb as a bulk transfer over the shared 64-byte midi_buffer, marked as a read only for
  // the in pipe, then narrows the length to what the test asks for.
  void bulk(pu::urb_bulk_or_interrupt_transfer& urb, pu::usbd_pipe_handle pipe, uint32_t length) {
    urb = yelt::test::bulk_urb(pipe, midi_buffer, pipe == midi_in);
    urb.transfer_buffer_length = length;
  }
  // Builds an isochronous transfer started as soon as possible, giving each packet 288 bytes, that
  // is 48 frames of two 3-byte samples. Four packets make a 1152-byte buffer with offsets 0, 288,
  // 576 and 864.
  std::unique_ptr<pu::isoch_urb> iso(uint32_t packets) {
    auto urb = std::make_unique<pu::isoch_urb>(packets);
    iso_buffer.assign(packets * 288, 0);
    (*urb)->pipe_handle = iso_out;
    (*urb)->transfer_flags = pu::usbd_start_iso_transfer_asap;
    (*urb)->transfer_buffer = iso_buffer.data();
    (*urb)->transfer_buffer_length = packets * 288;
    for (uint32_t i = 0; i < packets; ++i) (*urb)->iso_packet[i].offset = i * 288;
    return urb;
  }
  // Sends a synchronous pipe reset that also clears a stall, and returns its status.
  uint32_t reset(pu::usbd_pipe_handle pipe) {
    pu::urb_pipe_request urb;
    urb.hdr.length = sizeof(urb);
    urb.hdr.function = pu::urb_function_sync_reset_pipe_and_clear_stall;
    urb.pipe_handle = pipe;
    return driver.send(&urb.hdr);
  }
};

}  // namespace

// The stall, aimed at endpoint 0x03, fails the first write after one frame. The pipe then stays
// halted, so resending without a reset is refused at once instead of being queued. Only after the
// reset does the same request succeed, and the injected stall does not strike it again.
TEST_F(fault_fixture, StallHaltsThePipeUntilItIsReset) {
  driver.port->inject_fault({pu::usb_fault_kind::stall, 0x03});
  pu::urb_bulk_or_interrupt_transfer write;
  bulk(write, midi_out, 4);
  ASSERT_EQ(driver.submit(&write.hdr), pu::status_pending);
  driver.advance(1);
  ASSERT_EQ(driver.log.count_for(&write.hdr), 1u);
  EXPECT_EQ(driver.log.entries.back().status, pu::status_unsuccessful);
  EXPECT_EQ(write.hdr.status, pu::usbd_status_stall_pid);
  EXPECT_EQ(driver.send(&write.hdr), pu::status_unsuccessful);
  EXPECT_EQ(write.hdr.status, pu::usbd_status_endpoint_halted);
  EXPECT_EQ(reset(midi_out), pu::status_success);
  EXPECT_EQ(driver.submit(&write.hdr), pu::status_pending);
  driver.advance(1);
  EXPECT_EQ(write.hdr.status, pu::usbd_status_success);
}

// The device has a status report ready, yet the read on 0x84 gets no completion in 50 frames
// because every attempt is NAKed. Cancelling completes it once, and a second cancel finds nothing
// left to cancel.
TEST_F(fault_fixture, NakForeverKeepsTransfersPendingUntilCancelled) {
  driver.port->inject_fault({pu::usb_fault_kind::nak_forever, 0x84});
  driver.device->perform({sim::script_action_kind::status_report});
  pu::urb_bulk_or_interrupt_transfer read;
  bulk(read, midi_in, 64);
  ASSERT_EQ(driver.submit(&read.hdr), pu::status_pending);
  driver.advance(50);
  EXPECT_EQ(driver.log.count_for(&read.hdr), 0u);
  EXPECT_TRUE(driver.port->cancel_urb(&read.hdr));
  EXPECT_FALSE(driver.port->cancel_urb(&read.hdr));
  EXPECT_EQ(driver.log.entries.back().status, pu::status_cancelled);
  EXPECT_EQ(read.hdr.status, pu::usbd_status_canceled);
  EXPECT_TRUE(driver.log.entries.back().at_dispatch);

  // Clearing the faults lets the same header be submitted again and served within one frame.
  driver.port->clear_faults();
  ASSERT_EQ(driver.submit(&read.hdr), pu::status_pending);
  driver.advance(1);
  EXPECT_EQ(read.hdr.status, pu::usbd_status_success);
}

// The stall is aimed only at control requests with code 0x01. The device descriptor still comes
// back whole in 18 bytes, while each class request with that code stalls.
TEST_F(fault_fixture, ControlFaultsCanAimAtOneRequest) {
  driver.port->inject_fault({pu::usb_fault_kind::stall, 0, -1, 0x01});
  EXPECT_EQ(driver.descriptor(pu::descriptor_type_device, 0).size(), 18u);
  std::vector<uint8_t> rate = {0x44, 0xAC, 0x00};
  EXPECT_EQ(driver.class_request(0x22, 0x01, 0x0100, 0x01, rate), pu::status_unsuccessful);
  EXPECT_EQ(driver.log.entries.back().urb_status, pu::usbd_status_stall_pid);
  EXPECT_EQ(driver.class_request(0x22, 0x01, 0x0100, 0x01, rate), pu::status_unsuccessful);  // every time

  driver.port->clear_faults();
  // A NAK on endpoint 0 holds a descriptor request pending for as long as the fault stays, and the
  // request completes in the first frame after the fault is cleared.
  driver.port->inject_fault({pu::usb_fault_kind::nak_forever, 0});
  std::vector<uint8_t> buffer(18);
  pu::urb_control_descriptor_request urb;
  urb.hdr.length = sizeof(urb);
  urb.hdr.function = pu::urb_function_get_descriptor_from_device;
  urb.transfer_buffer = buffer.data();
  urb.transfer_buffer_length = 18;
  urb.descriptor_type = pu::descriptor_type_device;
  ASSERT_EQ(driver.submit(&urb.hdr), pu::status_pending);
  driver.advance(10);
  EXPECT_EQ(driver.log.count_for(&urb.hdr), 0u);
  driver.port->clear_faults();  // the device answers again
  driver.advance(1);
  ASSERT_EQ(driver.log.count_for(&urb.hdr), 1u);
  EXPECT_EQ(driver.log.entries.back().status, pu::status_success);
}

// Two four-packet transfers go to endpoint 0x01 back to back, and nine frames are enough for both
// to complete. The first fails with each of its four packets marked CRC, so error_count is 4. The
// second is untouched and leaves 4 x 48 x 2 = 384 captured values.
TEST_F(fault_fixture, TransferErrorFailsEveryPacketOfOneTransfer) {
  driver.port->inject_fault({pu::usb_fault_kind::transfer_error, 0x01, 1});
  auto bad = iso(4);
  auto good = iso(4);
  ASSERT_EQ(driver.submit(bad->header()), pu::status_pending);
  ASSERT_EQ(driver.submit(good->header()), pu::status_pending);
  driver.advance(9);
  ASSERT_EQ(driver.log.entries.size(), 2u);
  EXPECT_EQ(driver.log.entries[0].status, pu::status_unsuccessful);
  EXPECT_EQ((*bad)->hdr.status, pu::usbd_status_isoch_request_failed);
  EXPECT_EQ((*bad)->error_count, 4u);
  EXPECT_EQ((*bad)->iso_packet[2].status, pu::usbd_status_crc);
  EXPECT_EQ(driver.log.entries[1].status, pu::status_success);
  EXPECT_EQ(driver.device->captured_output().size(), 4u * 48 * 2);  // only the good transfer arrived
}

// Each of the three gone statuses is tried on a fresh driver, with set_gone_status picking what
// the port reports. Detaching completes the pending read at once, with no frame advanced, carrying
// that status while the URB itself holds device_gone.
TEST(DeviceGone, DetachCompletesPendingTransfersWithTheGoneStatus) {
  const uint32_t gone[] = {pu::status_device_not_connected, pu::status_no_such_device, pu::status_device_removed};
  for (uint32_t status : gone) {
    usb_test_driver driver;
    ASSERT_EQ(driver.select_configuration(), pu::status_success);
    driver.port->set_gone_status(status);
    pu::usbd_pipe_handle midi_in = driver.pipe_of(3, 0, 0x84);
    std::vector<uint8_t> buffer(64);
    pu::urb_bulk_or_interrupt_transfer read = yelt::test::bulk_urb(midi_in, buffer, true);
    ASSERT_EQ(driver.submit(&read.hdr), pu::status_pending);
    driver.bus.detach(driver.port);
    ASSERT_EQ(driver.log.count_for(&read.hdr), 1u);
    EXPECT_EQ(driver.log.entries.back().status, status);
    EXPECT_EQ(read.hdr.status, pu::usbd_status_device_gone);
    EXPECT_TRUE(platform::is_device_gone_status(status));

    // Every later request, pipe resets included, answers the same.
    EXPECT_EQ(driver.send(&read.hdr), status);
    // A pipe reset gets the same answer, so no pipe can be brought back once the device has gone.
    pu::urb_pipe_request reset;
    reset.hdr.length = sizeof(reset);
    reset.hdr.function = pu::urb_function_sync_reset_pipe_and_clear_stall;
    reset.pipe_handle = midi_in;
    EXPECT_EQ(driver.send(&reset.hdr), status);
    EXPECT_EQ(reset.hdr.status, pu::usbd_status_device_gone);
  }
}

// Three ten-packet transfers queued as soon as possible cover frames start to start+29, and the
// detach is set for start+15. The first finishes in frames 0 to 9, the second sends packets for
// frames 10 to 14 and then fails, and the third fails without starting. With no gone status set,
// the port reports status_device_not_connected.
TEST_F(fault_fixture, DeviceGoneInTheMiddleOfAStream) {
  auto first = iso(10);
  auto second = iso(10);
  auto third = iso(10);
  for (auto* urb : {first.get(), second.get(), third.get()}) ASSERT_EQ(driver.submit(urb->header()), pu::status_pending);
  driver.bus.detach_at_frame(driver.port, (*first)->start_frame + 15);
  driver.advance(40);
  ASSERT_EQ(driver.log.entries.size(), 3u);
  EXPECT_EQ(driver.log.entries[0].status, pu::status_success);
  EXPECT_EQ(driver.log.entries[1].status, pu::status_device_not_connected);
  EXPECT_EQ(driver.log.entries[2].status, pu::status_device_not_connected);
  EXPECT_EQ((*third)->hdr.status, pu::usbd_status_device_gone);
  EXPECT_FALSE(driver.port->attached());
  // Half of the second transfer reached the device before it went.
  EXPECT_EQ(driver.device->captured_output().size(), 15u * 48 * 2);
}

// The total is cut to end four bytes into interface 1's first descriptor, but the selection is
// built from the uncut copy. The device is therefore asked to select interfaces its own set no
// longer holds, and it refuses with invalid_configuration_descriptor.
TEST(MalformedDescriptors, HostileSetsAreReadWithoutOverrunsAndRefusedWhenBroken) {
  // A set whose total is cut inside interface 1: the selection the driver
  // builds from the whole set names an interface the device no longer has.
  usb_test_driver driver;
  std::vector<uint8_t> good = driver.configuration();
  sim::descriptor_set set = driver.device->configuration_set();
  // Picks the first interface item whose body starts with 1, and its byte offset places the cut.
  size_t first_streaming = 0;
  for (size_t i = 0; i < set.items.size(); ++i)
    if (set.items[i].type == pu::descriptor_type_interface && set.items[i].body[0] == 1) {
      first_streaming = i;
      break;
    }
  set.totals[0].override_value = static_cast<uint16_t>(set.byte_offset(first_streaming) + 4);
  driver.device->replace_configuration(set.serialize());
  std::vector<pu::usbd_interface_list_entry> list;
  // Collects every alternate-0 interface of the good set. Each match's own length, d[0], moves the
  // search past it so the same descriptor is not found twice, and the all-empty entry pushed
  // afterwards ends the list.
  for (const uint8_t* at = good.data();
       const uint8_t* d = pu::usbd_parse_configuration_descriptor_ex(good.data(), good.size(), at, -1, 0, -1, -1, -1);
       at = d + d[0])
    list.push_back({d, nullptr});
  list.push_back({});
  auto request = pu::usbd_create_configuration_request_ex(good.data(), good.size(), list.data());
  ASSERT_TRUE(request);
  EXPECT_EQ(driver.send(&request->urb.hdr), pu::status_unsuccessful);
  EXPECT_EQ(request->urb.hdr.status, pu::usbd_status_invalid_configuration_descriptor);

  // Mutated sets: reading and selecting never runs past the bytes given.
  for (uint8_t seed = 0; seed < 64; ++seed) {
    // Sixty-four seeds each give a fresh driver a differently mutated set. There are no
    // expectations: the test passes if selecting the configuration, and alternate 1 of interface 1
    // when that succeeds, runs to the end on every set.
    usb_test_driver hostile;
    sim::descriptor_set mutated = hostile.device->configuration_set();
    const uint8_t mutation[] = {static_cast<uint8_t>(seed % 5), static_cast<uint8_t>(seed * 7),
                                static_cast<uint8_t>(seed * 13), static_cast<uint8_t>(seed / 5),
                                static_cast<uint8_t>(seed * 3), static_cast<uint8_t>(seed)};
    sim::mutate_descriptor_set(mutated, mutation, sizeof mutation);
    hostile.device->replace_configuration(mutated.serialize());
    uint32_t status = hostile.select_configuration();
    if (pu::nt_success(status)) hostile.select_alternate(1, 1);
  }
}
