#include "usb/usb_midi_endpoint.h"

#include <algorithm>
#include <cstring>

#include "platform/core/clock.h"
#include "usb/usb_midi_engine.h"

namespace usb {

namespace pu = platform::usb;

UsbMidiEndpoint::UsbMidiEndpoint(std::shared_ptr<pu::usb_bus_device> bus, const midi_endpoint_entry& entry,
                                 device_message_sink* sink)
    : bus_(std::move(bus)),
      sink_(sink),
      interface_number_(entry.interface_number),
      alternate_setting_(entry.alternate_setting),
      address_(entry.endpoint_address) {}

UsbMidiEndpoint::~UsbMidiEndpoint() {
  worker_.stop(&wake_);
  stamp_ = 0;
}

void UsbMidiEndpoint::add_engine(UsbMidiEngine* engine) { engines_.push_back(engine); }

void UsbMidiEndpoint::remove_engine(UsbMidiEngine* engine) { std::erase(engines_, engine); }

void UsbMidiEndpoint::set_pipe(const pu::usbd_pipe_information& pipe) {
  pipe_ = pipe;
  has_pipe_ = true;
}

nt_status UsbMidiEndpoint::reset_pipe() {
  if (!has_pipe_ || !bus_) return common::status_invalid_parameter;
  return reset_usb_pipe(*bus_, pipe_.pipe_handle);
}

nt_status UsbMidiEndpoint::start_worker() {
  if (worker_.running()) return common::status_success;
  if (!has_pipe_ || !bus_) return common::status_unsuccessful;
  const bool started = is_input() ? worker_.start("midi in worker", [this] { input_worker(); })
                                  : worker_.start("midi out worker", [this] { output_worker(); });
  return started ? common::status_success : common::status_insufficient_resources;
}

void UsbMidiEndpoint::stop_worker() { worker_.stop(&wake_, bus_ && bus_->attached()); }

nt_status UsbMidiEndpoint::send_sysex(const std::uint8_t* bytes, std::uint32_t length) {
  const nt_status status = ring_.queue(bytes, length);
  if (status == common::status_success) wake_.set();
  return status;
}

// Output ------------------------------------------------------------------

std::uint32_t UsbMidiEndpoint::fill_output(std::uint8_t* out, std::uint32_t room) {
  std::uint32_t written = ring_.pack(out, room);
  // While the ring holds bytes the pins wait; the ring's lock is let go
  // before any pin is taken.
  if (!ring_.empty()) return written;
  const bool open = ring_.message_open();
  for (UsbMidiEngine* engine : engines_) written += engine->fill_from_pins(out + written, room - written, open);
  return written;
}

void UsbMidiEndpoint::output_sent() {
  for (UsbMidiEngine* engine : engines_) engine->complete_sent();
}

void UsbMidiEndpoint::output_worker() {
  const std::uint32_t room = pipe_.maximum_packet_size / usb_midi_packet_bytes * usb_midi_packet_bytes;
  std::vector<std::uint8_t> buffer(std::max<std::uint32_t>(room, usb_midi_packet_bytes));
  while (!worker_.stop_requested()) {
    // An open message in the ring wakes the worker when it times out.
    const std::int64_t deadline = ring_.open_message_deadline();
    worker_.wait_until(wake_, deadline < 0 ? platform::never : deadline);
    while (!worker_.stop_requested()) {
      std::fill(buffer.begin(), buffer.end(), 0);
      const std::uint32_t filled = fill_output(buffer.data(), room);
      if (filled == 0) break;
      pu::urb_bulk_or_interrupt_transfer urb{};
      urb.hdr.length = sizeof urb;
      urb.hdr.function = pu::urb_function_bulk_or_interrupt_transfer;
      urb.pipe_handle = pipe_.pipe_handle;
      urb.transfer_buffer = buffer.data();
      urb.transfer_buffer_length = filled;
      const nt_status status = worker_.transfer(*bus_, &urb.hdr);
      output_sent();
      if (ends_worker(status, urb.hdr.status)) return;
    }
  }
}

// Input --------------------------------------------------------------------

void UsbMidiEndpoint::take_input(const std::uint8_t* data, std::uint32_t length) {
  // Every engine tracks a system-exclusive message; the first hands it on.
  const UsbMidiEngine* broadcaster = engines_.empty() ? nullptr : engines_.front();
  for (std::uint32_t at = 0; at + usb_midi_packet_bytes <= length; at += usb_midi_packet_bytes) {
    const std::uint8_t* packet = data + at;
    const std::uint8_t cable = packet[0] >> 4;
    const std::uint32_t count = usb_midi_input_bytes(packet[0] & 0x0F);
    if (count == 0) continue;
    for (UsbMidiEngine* engine : engines_)
      if (engine->cable() == cable) engine->midi_input(packet + 1, count, sink_, engine == broadcaster);
  }
}

void UsbMidiEndpoint::input_worker() {
  const std::uint32_t room = pipe_.maximum_packet_size;
  std::vector<std::uint8_t> buffer(std::max<std::uint32_t>(room, usb_midi_packet_bytes));
  for (;;) {
    std::fill(buffer.begin(), buffer.end(), 0);
    std::uint32_t received = 0;
    const read_outcome outcome = worker_.read(*bus_, pipe_.pipe_handle, buffer.data(), room, received, wake_);
    if (outcome == read_outcome::end) return;
    if (outcome == read_outcome::data) take_input(buffer.data(), received);
  }
}

}  // namespace usb
