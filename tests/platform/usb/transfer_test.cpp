// Isochronous, bulk and interrupt transfers over virtual time.

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/usb/descriptor_walk.h"

#include "tests/platform/usb/usb_test_driver.h"

namespace pu = platform::usb;
using yelt::test::usb_test_driver;

namespace {

// 48 samples per 1 ms frame, times 6 bytes per sample, gives 288 bytes per packet.
constexpr uint32_t packet_bytes = 48 * 6;  // 1 ms of 48 kHz stereo, 3-byte samples

// SetUp selects the configuration, then asks for one pipe on each streaming interface. pipe_of
// also selects alternate setting 1 on each interface, so both pipes are live before any test body
// runs.
struct isoch_fixture : ::testing::Test {
  usb_test_driver driver;
  pu::usbd_pipe_handle out = 0, in = 0;
  void SetUp() override {
    ASSERT_EQ(driver.select_configuration(), pu::status_success);
    out = driver.pipe_of(1, 1, 0x01);
    in = driver.pipe_of(2, 1, 0x82);
    ASSERT_NE(out, 0u);
    ASSERT_NE(in, 0u);
  }
  // Lays the URB out as equal slots: each packet gets packet_room bytes at offset i * packet_room,
  // so 10 packets of 288 bytes use a 2880-byte buffer. The buffer is filled with 0x11 so that sent
  // data is never all zero. The input direction flag is set only for the fixture's own input pipe.
  // With asap set, the bus chooses the start frame itself, as the asap test checks.
  void prepare(pu::isoch_urb& urb, pu::usbd_pipe_handle pipe, std::vector<uint8_t>& buffer, uint32_t packet_room,
               uint32_t start_frame, bool asap = false) {
    uint32_t n = urb->number_of_packets;
    buffer.assign(n * packet_room, 0x11);
    urb->pipe_handle = pipe;
    urb->transfer_flags = (pipe == in ? pu::usbd_transfer_direction_in : 0) | (asap ? pu::usbd_start_iso_transfer_asap : 0);
    urb->transfer_buffer = buffer.data();
    urb->transfer_buffer_length = static_cast<uint32_t>(buffer.size());
    urb->start_frame = start_frame;
    for (uint32_t i = 0; i < n; ++i) urb->iso_packet[i].offset = i * packet_room;
  }
};

}  // namespace

// With the current frame F, the 10 packets occupy frames F+5 to F+14. After advancing 14 frames
// the last packet has gone out but the transfer has not completed. It completes in the next frame,
// F+15, which is start + 10.
TEST_F(isoch_fixture, OutputTransferCompletesWhenItsLastFrameHasPassed) {
  pu::isoch_urb urb(10);
  std::vector<uint8_t> buffer;
  uint32_t start = driver.bus.current_frame() + 5;
  prepare(urb, out, buffer, packet_bytes, start);
  ASSERT_EQ(driver.submit(urb.header()), pu::status_pending);
  driver.advance(14);
  EXPECT_EQ(driver.log.count_for(urb.header()), 0u);
  EXPECT_TRUE(driver.device->captured_output().size() > 0);  // packets go out frame by frame
  driver.advance(1);
  ASSERT_EQ(driver.log.count_for(urb.header()), 1u);
  const auto& done = driver.log.entries.back();
  EXPECT_EQ(done.status, pu::status_success);
  EXPECT_TRUE(done.at_dispatch);
  EXPECT_EQ(done.frame, start + 10);
  EXPECT_EQ(urb->start_frame, start);
  EXPECT_EQ(urb->error_count, 0u);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(urb->iso_packet[i].status, pu::usbd_status_success);
  EXPECT_EQ(driver.device->captured_output().size(), 10u * 48 * 2);
}

// An asap transfer starts in the frame after the one running now, or right after the transfer
// queued before it on the pipe. The first URB therefore takes frames now+1 to now+5 and the second
// takes now+6 to now+10. Each completes in the frame after its last packet: now+6 and now+11.
TEST_F(isoch_fixture, AsapTransfersFollowEachOtherWithoutGaps) {
  pu::isoch_urb first(5), second(5);
  std::vector<uint8_t> a, b;
  prepare(first, out, a, packet_bytes, 0, true);
  prepare(second, out, b, packet_bytes, 0, true);
  uint32_t now = driver.bus.current_frame();
  ASSERT_EQ(driver.submit(first.header()), pu::status_pending);
  ASSERT_EQ(driver.submit(second.header()), pu::status_pending);
  EXPECT_EQ(first->start_frame, now + 1);
  EXPECT_EQ(second->start_frame, now + 6);
  driver.advance(6);
  EXPECT_EQ(driver.log.count_for(first.header()), 1u);
  EXPECT_EQ(driver.log.count_for(second.header()), 0u);
  driver.advance(5);
  EXPECT_EQ(driver.log.count_for(second.header()), 1u);
}

TEST_F(isoch_fixture, AFramesTransfersCompleteInTheOrderTheBusIsSetTo) {
  // The input pipe's handle comes after the output's: by handle, output first.
  ASSERT_LT(out, in);
  // Each row pairs a bus ordering with which pipe's completion should be logged first. pipe_handle
  // ordering puts output first because the output handle is the lower one, as asserted above.
  const struct {
    pu::isoch_frame_order order;
    bool input_first;
  } rows[] = {{pu::isoch_frame_order::pipe_handle, false},
              {pu::isoch_frame_order::input_first, true},
              {pu::isoch_frame_order::output_first, false}};
  for (const auto& row : rows) {
    driver.bus.set_isoch_frame_order(row.order);
    pu::isoch_urb output(2), input(2);
    std::vector<uint8_t> a, b;
    const uint32_t start = driver.bus.current_frame() + 2;
    prepare(output, out, a, packet_bytes, start);
    prepare(input, in, b, packet_bytes, start);
    ASSERT_EQ(driver.submit(output.header()), pu::status_pending);
    ASSERT_EQ(driver.submit(input.header()), pu::status_pending);
    // Submitting a pending URB logs nothing. Clearing the log here drops the completions of
    // earlier rows, so only this row's two entries are counted.
    driver.log.entries.clear();
    driver.advance(5);
    ASSERT_EQ(driver.log.entries.size(), 2u);
    EXPECT_EQ(driver.log.entries[0].frame, driver.log.entries[1].frame);
    EXPECT_EQ(driver.log.entries[0].urb, row.input_first ? input.header() : output.header());
  }
}

TEST_F(isoch_fixture, StartFramesOutsideTheWindowAreRefused) {
  // The start frame is refused when it is the current frame, in the past (-3), or too far ahead
  // (1026). The send helper checks that each refusal completes at once.
  for (int32_t delta : {0, -3, 1026}) {
    pu::isoch_urb urb(2);
    std::vector<uint8_t> buffer;
    prepare(urb, out, buffer, packet_bytes, driver.bus.current_frame() + delta);
    EXPECT_EQ(driver.send(urb.header()), pu::status_unsuccessful) << delta;
    EXPECT_EQ(urb->hdr.status, pu::usbd_status_bad_start_frame) << delta;
  }
}

TEST_F(isoch_fixture, BadPacketLayoutsAreRefused) {
  pu::isoch_urb too_big(2);
  std::vector<uint8_t> buffer;
  prepare(too_big, out, buffer, 400, driver.bus.current_frame() + 2);  // over the 294-byte maximum
  EXPECT_EQ(driver.send(too_big.header()), pu::status_invalid_parameter);
  pu::isoch_urb backwards(2);
  // Offsets that go backwards (packet 1 at 0, packet 0 at 50) are refused even though every packet
  // fits inside the buffer.
  prepare(backwards, out, buffer, 100, driver.bus.current_frame() + 2);
  backwards->iso_packet[1].offset = 0;
  backwards->iso_packet[0].offset = 50;
  EXPECT_EQ(driver.send(backwards.header()), pu::status_invalid_parameter);
  pu::isoch_urb none(1);
  prepare(none, out, buffer, 100, driver.bus.current_frame() + 2);
  none->number_of_packets = 0;
  EXPECT_EQ(driver.send(none.header()), pu::status_invalid_parameter);
  pu::isoch_urb wrong_pipe(1);
  prepare(wrong_pipe, out, buffer, 100, driver.bus.current_frame() + 2);
  wrong_pipe->pipe_handle = 0;
  EXPECT_EQ(driver.send(wrong_pipe.header()), pu::status_invalid_parameter);
}

// At 44.1 samples per 1 ms frame, 10 frames carry 441 samples: nine packets of 44 and one of 45,
// each sample 6 bytes. The 294-byte room per packet leaves space for the 270-byte packet.
TEST_F(isoch_fixture, InputPacketsFollowTheRateIn44100Pattern) {
  pu::isoch_urb urb(10);
  std::vector<uint8_t> buffer;
  prepare(urb, in, buffer, 294, driver.bus.current_frame() + 1);
  ASSERT_EQ(driver.submit(urb.header()), pu::status_pending);
  driver.advance(11);
  ASSERT_EQ(driver.log.count_for(urb.header()), 1u);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(urb->iso_packet[i].length, (i == 9 ? 45u : 44u) * 6) << i;
}

TEST(BulkTransfers, InputNaksUntilTheDeviceHasDataAndInterruptPollsAtItsInterval) {
  usb_test_driver driver;
  ASSERT_EQ(driver.select_configuration(), pu::status_success);
  pu::usbd_pipe_handle midi_in = driver.pipe_of(3, 0, 0x84);
  pu::usbd_pipe_handle hid = driver.pipe_of(4, 0, 0x85);
  std::vector<uint8_t> buffer(64), report(8);
  pu::urb_bulk_or_interrupt_transfer read = yelt::test::bulk_urb(midi_in, buffer, true);
  pu::urb_bulk_or_interrupt_transfer poll = yelt::test::bulk_urb(hid, report, true);
  ASSERT_EQ(driver.submit(&read.hdr), pu::status_pending);
  ASSERT_EQ(driver.submit(&poll.hdr), pu::status_pending);
  // Neither input returns anything while the device has no data. The pipes keep their URBs pending
  // rather than completing them empty.
  driver.advance(22);
  EXPECT_EQ(driver.log.count_for(&read.hdr) + driver.log.count_for(&poll.hdr), 0u);

  // The pedal action gives the device data to send on the bulk input, and the report action gives
  // data to the interrupt endpoint. Only the bulk read completes in the next frame. The interrupt
  // poll waits for its next polling frame.
  driver.device->perform({sim::script_action_kind::pedal, 0, 100});
  driver.device->perform({sim::script_action_kind::hid_report, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}});
  driver.advance(1);
  ASSERT_EQ(driver.log.count_for(&read.hdr), 1u);
  // On completion, transfer_buffer_length is rewritten from the 64 bytes offered to the count
  // actually received.
  EXPECT_EQ(read.transfer_buffer_length, 12u);  // seven bytes in three packets
  EXPECT_EQ(buffer[0], 0x04);
  EXPECT_EQ(driver.log.count_for(&poll.hdr), 0u);
  driver.advance(10);
  ASSERT_EQ(driver.log.count_for(&poll.hdr), 1u);
  // Polled only in frames that are multiples of the 10 ms interval (counting from 1000).
  EXPECT_EQ((driver.log.entries.back().frame - 1001) % 10, 0u);
  EXPECT_EQ(report, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

}

// The bus is driven by a real clock running 20 times faster, with its own frame thread, instead of
// by advance(). The pedal data is queued before the thread starts, so the pending MIDI read should
// complete in the first frames.
TEST(FrameThread, RunsTheBusInScaledTime) {
  platform::clock clock;
  clock.use_scaled(20.0);
  pu::usb_bus bus(clock);
  auto device = std::make_shared<sim::simulated_interface>();
  auto port = bus.attach(device);
  yelt::test::completion_log log;
  device->perform({sim::script_action_kind::pedal, 0, 5});

  // Read the configuration, select the MIDI interface and wait for the pedal message.
  pu::urb_control_descriptor_request read_config;
  std::vector<uint8_t> config(512);
  read_config.hdr.length = sizeof(read_config);
  read_config.hdr.function = pu::urb_function_get_descriptor_from_device;
  read_config.transfer_buffer = config.data();
  read_config.transfer_buffer_length = 512;
  read_config.descriptor_type = pu::descriptor_type_configuration;
  // A descriptor request completes at once with status_success. Afterwards transfer_buffer_length
  // holds the bytes returned, which the resize uses.
  ASSERT_EQ(port->submit_urb(&read_config.hdr, log.completion()), pu::status_success);
  config.resize(read_config.transfer_buffer_length);
  // Only interface 3 with alternate setting 0 is selected. The empty entry ends the list.
  pu::usbd_interface_list_entry list[] = {
      {pu::usbd_parse_configuration_descriptor_ex(config.data(), config.size(), config.data(), 3, 0, -1, -1, -1)}, {}};
  auto request = pu::usbd_create_configuration_request_ex(config.data(), config.size(), list);
  ASSERT_TRUE(request);
  ASSERT_EQ(port->submit_urb(&request->urb.hdr, log.completion()), pu::status_success);
  std::vector<uint8_t> midi(64);
  pu::urb_bulk_or_interrupt_transfer read = yelt::test::bulk_urb(list[0].interface->pipes[1].pipe_handle, midi, true);

  // The completion can run on the frame thread, so the flag is set under the mutex and the test
  // waits on the condition variable, giving up after 5 real seconds.
  struct waiter {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    static void routine(void* context, pu::urb_header*, uint32_t) {
      auto* w = static_cast<waiter*>(context);
      std::lock_guard<std::mutex> guard(w->m);
      w->done = true;
      w->cv.notify_all();
    }
  } w;
  ASSERT_EQ(port->submit_urb(&read.hdr, {&waiter::routine, &w}), pu::status_pending);
  bus.start_frame_thread();
  {
    std::unique_lock<std::mutex> lock(w.m);
    EXPECT_TRUE(w.cv.wait_for(lock, std::chrono::seconds(5), [&] { return w.done; }));
  }
  bus.stop_frame_thread();
  EXPECT_EQ(read.hdr.status, pu::usbd_status_success);
  EXPECT_EQ(read.transfer_buffer_length, 12u);
}

// A frame thread that runs late catches up by running the frames it owes in
// order; a transfer given back from a completion while it does so follows
// the transfer queued before it, as on a punctual bus, so the stream never
// loses frames to the thread's lateness. In scaled time 50 times faster,
// every tenth completion holds the thread for 1 ms: 50 frames.
TEST_F(isoch_fixture, ALateFrameThreadPlacesTransfersGivenBackWithoutGaps) {
  // Two 2-packet asap URBs alternate on the output pipe. Each completion records the start frame,
  // resubmits the same URB and, on every tenth call, sleeps 1 ms of real time, which is 50 frames
  // at this scale. After 200 starts the chain stops resubmitting.
  struct chain {
    pu::usb_bus_device* port = nullptr;
    // isoch_urb has to be built with a packet count, so each array element is initialised
    // explicitly.
    pu::isoch_urb urbs[2]{pu::isoch_urb(2), pu::isoch_urb(2)};
    std::vector<uint8_t> buffers[2];
    std::vector<uint32_t> starts;  // of every transfer run, in order
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    static void routine(void* context, pu::urb_header* urb, uint32_t) {
      auto* c = static_cast<chain*>(context);
      auto& transfer = *reinterpret_cast<pu::urb_isoch_transfer*>(urb);
      std::lock_guard<std::mutex> guard(c->m);
      c->starts.push_back(transfer.start_frame);
      if (c->starts.size() % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (c->starts.size() >= 200) {
        c->done = true;
        c->cv.notify_all();
        return;
      }
      EXPECT_EQ(c->port->submit_urb(urb, {&chain::routine, c}), pu::status_pending);
    }
  } c;
  // The completion resubmits through port, so port is set before the first submit can complete.
  c.port = driver.port.get();
  for (int i = 0; i < 2; ++i) {
    prepare(c.urbs[i], out, c.buffers[i], packet_bytes, 0, true);
    ASSERT_EQ(driver.port->submit_urb(c.urbs[i].header(), {&chain::routine, &c}), pu::status_pending);
  }
  driver.clock.use_scaled(50.0);
  driver.bus.start_frame_thread();
  {
    std::unique_lock<std::mutex> lock(c.m);
    EXPECT_TRUE(c.cv.wait_for(lock, std::chrono::seconds(60), [&] { return c.done; }));
  }
  driver.bus.stop_frame_thread();
  driver.bus.detach(driver.port);  // the transfer still queued ends here
  EXPECT_GT(driver.bus.timing().late_frames, 0u) << "the thread ran late";
  std::lock_guard<std::mutex> guard(c.m);
  // If the first URB starts at s, the second starts at s+2, the resubmitted first at s+4, and so
  // on. A step other than 2 would mean a frame lost to lateness or a transfer placed out of order.
  for (size_t i = 1; i < c.starts.size(); ++i) ASSERT_EQ(c.starts[i], c.starts[i - 1] + 2) << "transfer " << i;
}
