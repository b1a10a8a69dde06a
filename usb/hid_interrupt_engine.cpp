/*
 * Reads a HID interrupt-in endpoint on a driver worker and broadcasts each report to the device's
 * message sink. set_pipe and forget_pipe bind and drop the pipe together with its bus. start
 * launches the reader only for an input endpoint that has a pipe, and stop and the destructor end
 * it through the wake event.
 */
#include "usb/hid_interrupt_engine.h"

#include <algorithm>
#include <vector>

#include "usb/urb_channel.h"

namespace usb {

namespace pu = platform::usb;

HidInterruptEngine::HidInterruptEngine(engine_device_services* services, const hid_endpoint_entry& endpoint,
                                       device_message_sink* sink)
    : stream_engine(services), endpoint_(endpoint), sink_(sink) {}

HidInterruptEngine::~HidInterruptEngine() { worker_.stop(&wake_); }

void HidInterruptEngine::set_pipe(pu::usb_bus_device* bus, const pu::usbd_pipe_information& pipe) {
  bus_ = bus;
  pipe_ = pipe;
  // A pipe given without a bus counts as none, so start refuses it.
  has_pipe_ = bus != nullptr;
}

void HidInterruptEngine::forget_pipe() {
  // The reader is ended before the bus pointer it reads through is dropped.
  stop();
  has_pipe_ = false;
  bus_ = nullptr;
}

nt_status HidInterruptEngine::reset_pipe() {
  if (!has_pipe_) return common::status_invalid_parameter;
  urb_channel* io = device().io();
  if (!io) return common::status_no_such_device;
  return io->reset_pipe(pipe_.pipe_handle);
}

nt_status HidInterruptEngine::start() {
  // An output endpoint starts as a success with no reader.
  if ((endpoint_.endpoint_address & pu::endpoint_direction_in) == 0) return common::status_success;
  if (!has_pipe_ || !bus_) return common::status_unsuccessful;
  return worker_.start("hid reader", [this] { reader(); }) ? common::status_success
                                                          : common::status_insufficient_resources;
}

void HidInterruptEngine::stop() { worker_.stop(&wake_, bus_ && bus_->attached()); }

void HidInterruptEngine::reader() {
  const std::uint32_t room = pipe_.maximum_packet_size;
  // At least one byte, so data() stays valid when the endpoint's maximum packet size is 0.
  std::vector<std::uint8_t> report(std::max<std::uint32_t>(room, 1));
  for (;;) {
    std::uint32_t received = 0;
    const read_outcome outcome = worker_.read(*bus_, pipe_.pipe_handle, report.data(), room, received, wake_);
    if (outcome == read_outcome::end) return;
    // Empty reads are dropped, and so are reports when there is no sink.
    if (outcome == read_outcome::data && received != 0 && sink_ != nullptr) sink_->broadcast(report.data(), received);
  }
}

}  // namespace usb
