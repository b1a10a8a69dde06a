// The bus: frame counter, descriptor requests, selection and the pipe
// information it returns, control requests, attach and detach.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/core/thread.h"
#include "tests/platform/usb/usb_test_driver.h"
#include "tests/support/scheduling_rights.h"

namespace pu = platform::usb;
using yelt::test::usb_test_driver;

TEST(UsbBus, FrameCounterStartsAtItsOffsetAndWrapsIn32Bits) {
  yelt::test::virtual_clock clock;
  clock.advance_ms(12345);  // the bus counts from its own creation
  pu::usb_bus bus(clock, 0xFFFFFFFE);
  EXPECT_EQ(bus.current_frame(), 0xFFFFFFFEu);
  clock.advance(9999);
  EXPECT_EQ(bus.current_frame(), 0xFFFFFFFEu);
  clock.advance(1);
  EXPECT_EQ(bus.current_frame(), 0xFFFFFFFFu);
  clock.advance_ms(3);
  EXPECT_EQ(bus.current_frame(), 2u);

  usb_test_driver driver({}, 77);
  pu::urb_frame_number urb;
  urb.hdr.length = sizeof(urb);
  urb.hdr.function = pu::urb_function_get_current_frame_number;
  driver.advance(5);
  EXPECT_EQ(driver.send(&urb.hdr), pu::status_success);
  EXPECT_EQ(urb.frame_number, 82u);
}

TEST(UsbBus, DescriptorRequestsAreCutToTheRoomGivenAndMissingOnesStall) {
  usb_test_driver driver;
  std::vector<uint8_t> device = driver.descriptor(pu::descriptor_type_device, 0, 0, 8);
  EXPECT_EQ(device.size(), 8u);
  EXPECT_EQ(device[1], pu::descriptor_type_device);
  std::vector<uint8_t> config = driver.configuration();
  ASSERT_GE(config.size(), 9u);
  EXPECT_EQ(config.size(), pu::read_le16(config.data() + 2));

  uint32_t status = 0;
  driver.descriptor(pu::descriptor_type_string, 9, 0x0409, 255, &status);
  EXPECT_EQ(status, pu::status_unsuccessful);
  EXPECT_EQ(driver.log.entries.back().urb_status, pu::usbd_status_stall_pid);
  EXPECT_TRUE(driver.log.entries.back().at_dispatch);
}

TEST(UsbBus, SelectionReturnsPipeInformationAndKeepsPipeFlags) {
  usb_test_driver driver;
  ASSERT_EQ(driver.select_configuration(), pu::status_success);
  EXPECT_NE(driver.configuration_handle, 0u);
  EXPECT_EQ(driver.device->configuration(), 1);

  pu::usbd_interface_information info;
  ASSERT_EQ(driver.select_alternate(1, 1, &info, pu::usbd_pf_map_add_transfers), pu::status_success);
  EXPECT_EQ(driver.device->alternate_setting(1), 1);
  ASSERT_EQ(info.number_of_pipes, 1u);
  const pu::usbd_pipe_information& pipe = info.pipes[0];
  EXPECT_EQ(pipe.endpoint_address, 0x01);
  EXPECT_EQ(pipe.pipe_type, pu::usbd_pipe_type_isochronous);
  EXPECT_EQ(pipe.maximum_packet_size, 49 * 6);  // 48 kHz plus one frame of 2 x 3 bytes
  EXPECT_EQ(pipe.interval, 1);
  EXPECT_NE(pipe.pipe_handle, 0u);
  EXPECT_EQ(pipe.maximum_transfer_size, pu::usbd_default_maximum_transfer_size);
  EXPECT_EQ(pipe.pipe_flags, pu::usbd_pf_map_add_transfers);
  EXPECT_EQ(info.interface_class, 1);
  EXPECT_EQ(info.interface_subclass, 2);

  // The MIDI interface has a bulk pipe each way, the HID interface an interrupt pipe.
  ASSERT_EQ(driver.select_alternate(3, 0, &info), pu::status_success);
  ASSERT_EQ(info.number_of_pipes, 2u);
  EXPECT_EQ(info.pipes[1].endpoint_address, 0x84);
  EXPECT_EQ(info.pipes[1].pipe_type, pu::usbd_pipe_type_bulk);
  ASSERT_EQ(driver.select_alternate(4, 0, &info), pu::status_success);
  EXPECT_EQ(info.pipes[0].pipe_type, pu::usbd_pipe_type_interrupt);
  EXPECT_EQ(info.pipes[0].interval, 10);

  EXPECT_EQ(driver.select_alternate(1, 7), pu::status_invalid_parameter);
}

TEST(UsbBus, SelectingNoConfigurationRetiresEveryPipe) {
  usb_test_driver driver;
  ASSERT_EQ(driver.select_configuration(), pu::status_success);
  pu::usbd_pipe_handle midi_in = driver.pipe_of(3, 0, 0x84);
  ASSERT_NE(midi_in, 0u);
  std::vector<uint8_t> buffer(64);
  pu::urb_bulk_or_interrupt_transfer read = yelt::test::bulk_urb(midi_in, buffer, true);
  EXPECT_EQ(driver.submit(&read.hdr), pu::status_pending);

  pu::urb_select_configuration none = pu::make_select_no_configuration();
  EXPECT_EQ(driver.send(&none.hdr), pu::status_success);
  EXPECT_EQ(driver.device->configuration(), 0);
  // The read pending on the retired pipe was cancelled; the handle is dead.
  EXPECT_EQ(driver.log.count_for(&read.hdr), 1u);
  EXPECT_EQ(read.hdr.status, pu::usbd_status_canceled);
  read.transfer_buffer_length = 64;
  EXPECT_EQ(driver.send(&read.hdr), pu::status_invalid_parameter);
  EXPECT_EQ(read.hdr.status, pu::usbd_status_invalid_pipe_handle);
}

TEST(UsbBus, SamplingFrequencyRequestIsRecordedAndReadBack) {
  usb_test_driver driver;
  ASSERT_EQ(driver.select_configuration(), pu::status_success);
  std::vector<uint8_t> rate = {0x80, 0xBB, 0x00};  // 48000
  EXPECT_EQ(driver.class_request(0x22, 0x01, 0x0100, 0x82, rate), pu::status_success);
  ASSERT_EQ(driver.device->rate_requests().size(), 1u);
  EXPECT_EQ(driver.device->rate_requests()[0].endpoint, 0x82);
  EXPECT_EQ(driver.device->rate_requests()[0].rate, 48000u);
  std::vector<uint8_t> current(3);
  EXPECT_EQ(driver.class_request(0xA2, 0x81, 0x0100, 0x82, current), pu::status_success);
  EXPECT_EQ(current, rate);
  // A rate the stream does not offer is stalled.
  std::vector<uint8_t> odd = {0x00, 0x7D, 0x00};  // 32000
  EXPECT_EQ(driver.class_request(0x22, 0x01, 0x0100, 0x01, odd), pu::status_unsuccessful);
}

TEST(UsbBus, MalformedUrbsAreRefused) {
  usb_test_driver driver;
  pu::urb_frame_number urb;
  urb.hdr.length = sizeof(urb) - 1;
  urb.hdr.function = pu::urb_function_get_current_frame_number;
  EXPECT_EQ(driver.send(&urb.hdr), pu::status_invalid_parameter);
  urb.hdr.length = sizeof(urb);
  urb.hdr.function = 0x7777;
  EXPECT_EQ(driver.send(&urb.hdr), pu::status_invalid_parameter);
  EXPECT_EQ(urb.hdr.status, pu::usbd_status_invalid_urb_function);
}

namespace {
struct recording_observer : pu::usb_bus_observer {
  std::vector<uint32_t> arrived, removed;
  void device_arrived(const std::shared_ptr<pu::usb_bus_device>& d) override { arrived.push_back(d->id()); }
  void device_removed(const std::shared_ptr<pu::usb_bus_device>& d) override { removed.push_back(d->id()); }
};
}  // namespace

TEST(UsbBus, ObserverSeesArrivalAndRemoval) {
  yelt::test::virtual_clock clock;
  pu::usb_bus bus(clock);
  recording_observer observer;
  bus.set_observer(&observer);
  auto device = bus.attach(std::make_shared<sim::simulated_interface>());
  bus.detach(device);
  bus.detach(device);  // a second detach changes nothing
  EXPECT_EQ(observer.arrived, std::vector<uint32_t>{device->id()});
  EXPECT_EQ(observer.removed, std::vector<uint32_t>{device->id()});
  EXPECT_FALSE(device->attached());
}

// A frame run when the frame after it had ended too was served late. With
// a device attached the clock stops at every frame's end; without one, a
// step of the clock jumps past several frames, and the bus runs them at once.
TEST(UsbBus, FramesRunAfterTheNextOneEndedAreCountedLate) {
  usb_test_driver driver;
  const pu::usb_bus_timing start = driver.bus.timing();
  driver.advance(10);
  pu::usb_bus_timing t = driver.bus.timing();
  EXPECT_EQ(t.frames - start.frames, 10u);
  EXPECT_EQ(t.late_frames, start.late_frames);
  EXPECT_EQ(t.worst_lateness, start.worst_lateness);

  driver.bus.detach(driver.port);
  const std::uint64_t late_before = t.late_frames;
  driver.clock.advance_ms(5);
  t = driver.bus.timing();
  EXPECT_EQ(t.frames - start.frames, 15u);
  EXPECT_EQ(t.late_frames - late_before, 4u) << "all but the last of the five";
  EXPECT_EQ(t.worst_lateness, 4 * platform::ticks_per_ms);
  EXPECT_EQ(t.frame_thread_priority, 0) << "no frame thread";

  // A step that ends inside a frame: the frame that just ended is on time.
  driver.clock.advance(3 * platform::ticks_per_ms + platform::ticks_per_ms / 2);
  t = driver.bus.timing();
  EXPECT_EQ(t.late_frames - late_before, 4u + 2u);
  EXPECT_EQ(t.worst_lateness, 4 * platform::ticks_per_ms);
}

// In real time a frame thread whose processor cannot run it leaves its
// frames to the standby on the other processor: a thread of higher priority
// kept busy on the frame thread's processor for 200 ms does not stop the
// bus. Without the standby the bus stands for the whole spell.
TEST(UsbBus, TheStandbyServesTheFramesWhileTheFrameThreadsProcessorIsTaken) {
  const std::vector<int> processors = pu::frame_server_processors();
  // Needs a second processor and a priority to take the first one with.
  if (processors.size() < 2 || !yelt::test::may_use_real_time()) return;
  platform::clock clock;
  clock.use_real();
  pu::usb_bus bus(clock);
  bus.start_frame_thread();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const pu::usb_bus_timing before = bus.timing();
  ASSERT_EQ(before.frame_thread_priority, pu::frame_thread_priority);

  std::thread taker([&] {
    ASSERT_TRUE(platform::keep_current_thread_on_processor(processors[0]));
    ASSERT_GT(platform::set_current_thread_real_time(pu::frame_thread_priority + 5), pu::frame_thread_priority);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < end) {
    }
  });
  taker.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  bus.stop_frame_thread();
  const pu::usb_bus_timing after = bus.timing();
  EXPECT_GT(after.standby_frames, before.standby_frames);
  EXPECT_LT(after.late_frames - before.late_frames, 100u) << "the bus stood still behind its frame thread";
}
