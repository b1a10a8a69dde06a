// Bulk, interrupt and isochronous transfers: checked and queued on their pipe
// at submission, carried to the device as the bus runs its frames.

#include <algorithm>
#include <cstddef>

#include "platform/usb/bus_impl.h"

namespace platform::usb {

// Bulk and isochronous URBs share their leading fields, so either is read
// through the bulk layout until its pipe is known.
static_assert(offsetof(urb_bulk_or_interrupt_transfer, pipe_handle) == offsetof(urb_isoch_transfer, pipe_handle));
static_assert(offsetof(urb_bulk_or_interrupt_transfer, transfer_buffer_length) ==
              offsetof(urb_isoch_transfer, transfer_buffer_length));
static_assert(offsetof(urb_bulk_or_interrupt_transfer, transfer_buffer) == offsetof(urb_isoch_transfer, transfer_buffer));

namespace {

// Sets the URB-level status in the header and returns the request status, status_invalid_parameter
// unless a caller passes another. Nothing is queued, so the caller completes the URB with the
// returned status at once.
uint32_t fail_transfer(urb_header* u, uint32_t urb_status, uint32_t status = status_invalid_parameter) {
  u->status = urb_status;
  return status;
}

// Bytes packet i may use: up to the next packet's offset, the last one up to
// the end of the buffer.
uint32_t packet_room(const urb_isoch_transfer& r, uint32_t i) {
  // Assumes packets_fit has accepted the transfer, so offsets do not decrease and the subtraction
  // cannot wrap. Example: offsets 0, 100, 250 in a 400-byte buffer give rooms 100, 150 and 150.
  uint32_t end = i + 1 < r.number_of_packets ? r.iso_packet[i + 1].offset : r.transfer_buffer_length;
  return end - r.iso_packet[i].offset;
}

// Each packet must start no later than the next one starts and end within the buffer. Only output
// packets are held to max_packet: input room is cut to max_packet when the frame runs. Example:
// offsets 0 and 300 with max_packet 256 reject an output transfer but accept an input one.
bool packets_fit(const urb_isoch_transfer& r, uint16_t max_packet, bool output) {
  for (uint32_t i = 0; i < r.number_of_packets; ++i) {
    uint32_t offset = r.iso_packet[i].offset;
    uint32_t end = i + 1 < r.number_of_packets ? r.iso_packet[i + 1].offset : r.transfer_buffer_length;
    if (offset > end || end > r.transfer_buffer_length) return false;
    if (output && end - offset > max_packet) return false;
  }
  return true;
}

}  // namespace

// Checks run in a fixed order: the pipe handle is known, an isochronous URB goes only to an
// isochronous pipe and the reverse, a buffer is present when the length is nonzero, and the pipe
// is not halted. Bulk and interrupt URBs are then appended to the pipe queue as pending. A refused
// URB keeps its failure status in the header.
uint32_t usb_bus::impl::queue_transfer_locked(bus_device_state& d, pending_transfer& t) {
  urb_header* u = t.urb;
  // Safe for the isochronous case too, because of the offset checks above.
  auto& r = *reinterpret_cast<urb_bulk_or_interrupt_transfer*>(u);
  auto it = d.pipes.find(r.pipe_handle);
  if (it == d.pipes.end()) return fail_transfer(u, usbd_status_invalid_pipe_handle);
  pipe_state& p = it->second;
  bool isoch = u->function == urb_function_isoch_transfer;
  if (isoch != (p.type == usbd_pipe_type_isochronous)) return fail_transfer(u, usbd_status_invalid_parameter);
  if (r.transfer_buffer == nullptr && r.transfer_buffer_length > 0)
    return fail_transfer(u, usbd_status_invalid_parameter);
  // A halted pipe refuses new work with status_unsuccessful, not an invalid-parameter error.
  if (p.halted) return fail_transfer(u, usbd_status_endpoint_halted, status_unsuccessful);
  if (isoch) return queue_isoch_locked(d, p, t);
  p.queue.push_back(t);
  u->status = usbd_status_pending;
  return status_pending;
}

uint32_t usb_bus::impl::queue_isoch_locked(bus_device_state& d, pipe_state& p, pending_transfer& t) {
  auto& r = *reinterpret_cast<urb_isoch_transfer*>(t.urb);
  uint32_t n = r.number_of_packets;
  // The header length must cover all n packet descriptors that follow the fixed fields.
  if (n == 0 || n > usbd_max_iso_packets || r.hdr.length < isoch_urb_size(n))
    return fail_transfer(&r.hdr, usbd_status_invalid_parameter);
  bool output = (p.endpoint.address & endpoint_direction_in) == 0;
  // Only the low 11 bits of max_packet_size hold the packet size.
  if (!packets_fit(r, p.endpoint.max_packet_size & 0x7FF, output))
    return fail_transfer(&r.hdr, usbd_status_invalid_parameter);
  // The frame under way is the first one not yet run: a late frame thread
  // runs the frames it owes in order, so a transfer given back while it
  // catches up follows its predecessor as it would on a punctual bus.
  uint64_t earliest = std::min(current_abs(), next_abs) + 1;
  // ASAP transfers continue the pipe's stream right after the previous transfer, or from the
  // earliest frame if that has passed. Otherwise the caller's 32-bit start frame is widened to an
  // absolute frame. Example: next_abs 100 and current_abs 103 give earliest 101.
  uint64_t start = (r.transfer_flags & usbd_start_iso_transfer_asap) ? std::max(p.next_iso_abs, earliest)
                                                                      : abs_of(r.start_frame);
  // Any matching fault is used up here, even when the start frame check below refuses the
  // transfer.
  const auto fault = take_fault(d, p.endpoint.address, -1);
  if (start < earliest || start > earliest + usbd_iso_start_frame_range || fault == usb_fault_kind::start_frame_passed)
    return fail_transfer(&r.hdr, usbd_status_bad_start_frame, status_unsuccessful);
  // Written back so an ASAP caller sees the frame that was chosen.
  r.start_frame = frame32(start);
  r.error_count = 0;
  for (uint32_t i = 0; i < n; ++i) {
    r.iso_packet[i].status = usbd_status_pending;
    // Input lengths start at zero and are filled as each frame runs.
    if (!output) r.iso_packet[i].length = 0;
  }
  t.start_abs = start;
  // A stall or CRC status marks every packet in this transfer. nak_forever has no effect on
  // isochronous pipes.
  if (fault && *fault != usb_fault_kind::nak_forever)
    t.fault_status = *fault == usb_fault_kind::stall ? usbd_status_stall_pid : usbd_status_crc;
  // Example: start 101 with 8 packets makes the next ASAP transfer begin at 109.
  p.next_iso_abs = start + n;
  p.queue.push_back(t);
  r.hdr.status = usbd_status_pending;
  return status_pending;
}

// Each queued transfer runs the packet whose index is the frame's distance from its start frame.
// Transfers that have not started yet are skipped. When a transfer's last packet has run, its
// errors are counted and it completes.
void usb_bus::impl::run_isoch_frame_locked(bus_device_state& d, pipe_state& p, uint64_t abs,
                                           std::vector<completion_record>& done) {
  uint8_t endpoint = p.endpoint.address;
  uint16_t max_packet = p.endpoint.max_packet_size & 0x7FF;
  for (auto it = p.queue.begin(); it != p.queue.end();) {
    auto& r = *reinterpret_cast<urb_isoch_transfer*>(it->urb);
    if (abs < it->start_abs) {
      ++it;
      continue;
    }
    uint64_t i = abs - it->start_abs;
    // When the index is past the last packet, no packet runs, but the transfer still completes
    // below.
    if (i < r.number_of_packets) {
      usbd_iso_packet_descriptor& packet = r.iso_packet[i];
      uint8_t* data = static_cast<uint8_t*>(r.transfer_buffer) + packet.offset;
      uint32_t room = packet_room(r, static_cast<uint32_t>(i));
      if (it->fault_status != 0) {
        packet.status = it->fault_status;
        packet.length = 0;
      } else if (endpoint & endpoint_direction_in) {
        // The model's answer is clamped as well, so a packet's length never exceeds its room or
        // max_packet.
        room = std::min<uint32_t>(room, max_packet);
        packet.length = std::min(d.model->isoch_in(endpoint, frame32(abs), data, room), room);
        packet.status = usbd_status_success;
      } else {
        d.model->isoch_out(endpoint, frame32(abs), data, room);
        packet.status = usbd_status_success;
      }
    }
    if (i + 1 < r.number_of_packets) {
      ++it;
      continue;
    }
    // The URB fails only when every packet failed. Example: 3 CRC packets out of 8 still complete
    // with success; 8 out of 8 give usbd_status_isoch_request_failed.
    for (uint32_t k = 0; k < r.number_of_packets; ++k)
      if (r.iso_packet[k].status != usbd_status_success) ++r.error_count;
    bool failed = r.error_count == r.number_of_packets;
    finish(done, *it, failed ? status_unsuccessful : status_success,
           failed ? usbd_status_isoch_request_failed : usbd_status_success);
    bool stall = it->fault_status == usbd_status_stall_pid;
    it = p.queue.erase(it);
    // Halting completes and clears the rest of the queue, so the loop must stop here.
    if (stall) {
      halt_pipe_locked(p, done);
      return;
    }
  }
}

// Runs at most one transfer per pipe per frame, always the one at the head of the queue.
void usb_bus::impl::run_bulk_frame_locked(bus_device_state& d, pipe_state& p, uint64_t abs,
                                          std::vector<completion_record>& done) {
  if (p.queue.empty() || p.halted) return;
  // Interrupt pipes run only on absolute frames that are multiples of their interval. Example:
  // interval 8 runs frames 0, 8, 16 and so on.
  if (p.type == usbd_pipe_type_interrupt && p.endpoint.interval > 1 && abs % p.endpoint.interval != 0) return;
  uint8_t endpoint = p.endpoint.address;
  // An endpoint that NAKs keeps its head transfer queued and uses up no fault.
  if (nak_active(d, endpoint, -1)) return;
  pending_transfer t = p.queue.front();
  auto& r = *reinterpret_cast<urb_bulk_or_interrupt_transfer*>(t.urb);
  uint32_t urb_status;
  uint32_t transferred = 0;
  // A stall fault gives stall_pid; any other kind that reaches this point gives a CRC error.
  if (auto fault = take_fault(d, endpoint, -1)) {
    urb_status = *fault == usb_fault_kind::stall ? usbd_status_stall_pid : usbd_status_crc;
  } else if (endpoint & endpoint_direction_in) {
    urb_status = d.model->bulk_in(endpoint, static_cast<uint8_t*>(r.transfer_buffer), r.transfer_buffer_length,
                                  transferred);
  } else {
    urb_status = d.model->bulk_out(endpoint, static_cast<uint8_t*>(r.transfer_buffer), r.transfer_buffer_length);
    transferred = r.transfer_buffer_length;
  }
  // A pending answer from the model leaves the transfer at the head, so it is tried again on the
  // next frame that runs this pipe.
  if (urb_status == usbd_status_pending) return;
  p.queue.erase(p.queue.begin());
  if (urb_status != usbd_status_success) {
    finish(done, t, status_unsuccessful, urb_status);
    if (urb_status == usbd_status_stall_pid) halt_pipe_locked(p, done);
    return;
  }
  // Records the number of bytes actually moved, never more than the buffer length.
  r.transfer_buffer_length = std::min(transferred, r.transfer_buffer_length);
  finish(done, t, status_success, usbd_status_success);
}

}  // namespace platform::usb
