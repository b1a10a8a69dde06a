/*
 * Runs one USB-MIDI bulk endpoint: the engines it feeds sit in a list under engines_lock_, and one
 * worker thread, counted by its users under users_lock_, either sends or reads. set_pipe must hand
 * over the bus and pipe before start_worker can start the worker, and forget_pipe ends the worker
 * before the bus is dropped. The output worker drains the system-exclusive ring and then the
 * engines' pins, one maximum packet per bulk transfer. The input worker splits each received
 * transfer into packets for the engines of their cable.
 */
#include "usb/usb_midi_endpoint.h"

#include <algorithm>
#include <cstring>

#include "platform/core/clock.h"
#include "usb/urb_channel.h"
#include "usb/usb_midi_engine.h"

namespace usb {

namespace pu = platform::usb;
namespace pk = platform::kernel;

UsbMidiEndpoint::UsbMidiEndpoint(const midi_endpoint_entry& entry, device_message_sink* sink)
    : sink_(sink),
      interface_number_(entry.interface_number),
      alternate_setting_(entry.alternate_setting),
      address_(entry.endpoint_address) {}

// The worker is ended first, with the wake-up event so that a waiting worker sees the stop; the
// stamp is then cleared so it no longer reads midi_endpoint_stamp.
UsbMidiEndpoint::~UsbMidiEndpoint() {
  worker_.stop(&wake_);
  stamp_ = 0;
}

void UsbMidiEndpoint::add_engine(UsbMidiEngine* engine) {
  pk::kernel_mutex_guard guard(engines_lock_);
  engines_.push_back(engine);
}

void UsbMidiEndpoint::remove_engine(UsbMidiEngine* engine) {
  pk::kernel_mutex_guard guard(engines_lock_);
  std::erase(engines_, engine);
}

void UsbMidiEndpoint::set_pipe(pu::usb_bus_device* bus, const pu::usbd_pipe_information& pipe) {
  bus_ = bus;
  pipe_ = pipe;
  has_pipe_ = bus != nullptr;
}

// The worker is ended before bus_ is cleared, so it never runs against a null bus.
void UsbMidiEndpoint::forget_pipe() {
  stop_worker();
  has_pipe_ = false;
  bus_ = nullptr;
}

// The sink is cleared under the same lock that take_input reads it under, so input sees either the
// old sink or null.
void UsbMidiEndpoint::forget_device() {
  forget_pipe();
  pk::kernel_mutex_guard guard(engines_lock_);
  sink_ = nullptr;
}

nt_status UsbMidiEndpoint::reset_pipe(urb_channel& io) {
  if (!has_pipe_) return common::status_invalid_parameter;
  return io.reset_pipe(pipe_.pipe_handle);
}

// Each user is counted once under users_lock_: if A and B start, one worker runs; A's stop leaves
// it running for B, and B's stop ends it.
nt_status UsbMidiEndpoint::start_worker(const UsbMidiEngine* user) {
  pk::kernel_mutex_guard guard(users_lock_);
  if (!worker_.running()) {
    if (!has_pipe_ || !bus_) return common::status_unsuccessful;
    const bool started = is_input() ? worker_.start("midi in worker", [this] { input_worker(); })
                                    : worker_.start("midi out worker", [this] { output_worker(); });
    if (!started) return common::status_insufficient_resources;
  }
  if (std::find(users_.begin(), users_.end(), user) == users_.end()) users_.push_back(user);
  return common::status_success;
}

void UsbMidiEndpoint::stop_worker(const UsbMidiEngine* user) {
  pk::kernel_mutex_guard guard(users_lock_);
  std::erase(users_, user);
  if (users_.empty()) worker_.stop(&wake_, bus_ && bus_->attached());
}

void UsbMidiEndpoint::stop_worker() {
  pk::kernel_mutex_guard guard(users_lock_);
  users_.clear();
  worker_.stop(&wake_, bus_ && bus_->attached());
}

// Only a successful queue wakes the worker; a refused one returns the ring's status untouched.
nt_status UsbMidiEndpoint::send_sysex(const std::uint8_t* bytes, std::uint32_t length) {
  const nt_status status = ring_.queue(bytes, length);
  if (status == common::status_success) wake_.set();
  return status;
}

// Output ------------------------------------------------------------------

std::uint32_t UsbMidiEndpoint::fill_output(std::uint8_t* out, std::uint32_t room) {
  pk::kernel_mutex_guard guard(engines_lock_);
  std::uint32_t written = ring_.pack(out, room);
  // While the ring holds bytes the pins wait; the ring's lock is let go
  // before any pin is taken.
  if (!ring_.empty()) return written;
  const bool open = ring_.message_open();
  // Each engine gets the room the ones before it left. The open flag makes an engine hold back pin
  // bytes carrying a status byte other than end of exclusive, so none lands inside the ring's
  // still-open message.
  for (UsbMidiEngine* engine : engines_) written += engine->fill_from_pins(out + written, room - written, open);
  return written;
}

void UsbMidiEndpoint::output_sent() {
  pk::kernel_mutex_guard guard(engines_lock_);
  ring_.sent();
  for (UsbMidiEngine* engine : engines_) engine->complete_sent();
}

void UsbMidiEndpoint::output_failed(nt_status status) {
  pk::kernel_mutex_guard guard(engines_lock_);
  ring_.unsent();
  for (UsbMidiEngine* engine : engines_) engine->fail_sent(status);
}

void UsbMidiEndpoint::output_worker() {
  // Room is rounded down to whole USB-MIDI packets: with 4-byte packets a maximum packet of 10
  // gives 8. The buffer always holds at least one packet.
  const std::uint32_t room = pipe_.maximum_packet_size / usb_midi_packet_bytes * usb_midi_packet_bytes;
  std::vector<std::uint8_t> buffer(std::max<std::uint32_t>(room, usb_midi_packet_bytes));
  while (!worker_.stop_requested()) {
    // An open message in the ring wakes the worker when it times out.
    const std::int64_t deadline = ring_.open_message_deadline();
    // A negative deadline means no message is open, so the wait is for the event alone.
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
      if (status == common::status_success) {
        output_sent();
        continue;
      }
      // The ring's bytes go again; the pins' frames end with the failure.
      output_failed(status);
      if (ends_worker(status, urb.hdr.status)) return;
      // Even a failure the worker survives ends it if the back-off fails; otherwise filling
      // resumes, and the ring's returned bytes go first.
      if (!worker_.back_off(*bus_, pipe_.pipe_handle, urb.hdr.status, wake_)) return;
    }
  }
}

// Input --------------------------------------------------------------------

void UsbMidiEndpoint::take_input(const std::uint8_t* data, std::uint32_t length) {
  pk::kernel_mutex_guard guard(engines_lock_);
  // Every engine tracks a system-exclusive message; the first hands it on.
  const UsbMidiEngine* broadcaster = engines_.empty() ? nullptr : engines_.front();
  // Only whole 4-byte packets are read: a length of 10 gives packets at 0 and 4, and the last two
  // bytes are dropped. The high nibble names the cable; a code index that yields no bytes skips
  // the packet.
  for (std::uint32_t at = 0; at + usb_midi_packet_bytes <= length; at += usb_midi_packet_bytes) {
    const std::uint8_t* packet = data + at;
    const std::uint8_t cable = packet[0] >> 4;
    const std::uint32_t count = usb_midi_input_bytes(packet[0] & 0x0F);
    if (count == 0) continue;
    for (UsbMidiEngine* engine : engines_)
      if (engine->cable() == cable) engine->midi_input(packet + 1, count, sink_, engine == broadcaster);
  }
}

// Only the end outcome ends the loop; any other outcome that is not data simply reads again.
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
