// URBs on the default control pipe: descriptors, selection, class and vendor
// requests, and the requests that need no transfer (frame number, pipes).

#include <algorithm>
#include <cstring>

#include "platform/usb/bus_impl.h"
#include "platform/usb/descriptor_walk.h"

namespace platform::usb {

namespace {

// The minimum header length for each supported function; 0 marks a function the bus refuses with
// usbd_status_invalid_urb_function. For isochronous URBs only the fixed part is counted here, not
// the packets.
size_t required_length(uint16_t function) {
  switch (function) {
    case urb_function_select_configuration: return sizeof(urb_select_configuration);
    case urb_function_select_interface: return sizeof(urb_select_interface);
    case urb_function_abort_pipe:
    case urb_function_sync_reset_pipe_and_clear_stall: return sizeof(urb_pipe_request);
    case urb_function_get_current_frame_number: return sizeof(urb_frame_number);
    case urb_function_control_transfer: return sizeof(urb_control_transfer);
    case urb_function_bulk_or_interrupt_transfer: return sizeof(urb_bulk_or_interrupt_transfer);
    case urb_function_isoch_transfer: return sizeof(urb_isoch_transfer);
    case urb_function_get_descriptor_from_device:
    case urb_function_get_descriptor_from_interface: return sizeof(urb_control_descriptor_request);
    case urb_function_vendor_device:
    case urb_function_vendor_interface:
    case urb_function_vendor_endpoint:
    case urb_function_class_device:
    case urb_function_class_interface:
    case urb_function_class_endpoint: return sizeof(urb_control_vendor_or_class_request);
    default: return 0;
  }
}

// Only vendor and class functions reach this, so the default branch stands for class-to-endpoint;
// the caller adds the direction bit.
uint8_t request_type_of(uint16_t function) {
  switch (function) {
    case urb_function_vendor_device: return request_type_vendor;
    case urb_function_vendor_interface: return request_type_vendor | request_recipient_interface;
    case urb_function_vendor_endpoint: return request_type_vendor | request_recipient_endpoint;
    case urb_function_class_device: return request_type_class;
    case urb_function_class_interface: return request_type_class | request_recipient_interface;
    default: return request_type_class | request_recipient_endpoint;
  }
}

// bRequest of a control-pipe URB, for faults aimed at one request.
int32_t request_of(urb_header* u) {
  // The value that faults and NAKs on endpoint 0 are matched against. It is the standard request a
  // selection or descriptor URB stands for, byte 1 of a caller's setup packet, or the request
  // field of a vendor or class URB.
  switch (u->function) {
    case urb_function_select_configuration: return request_set_configuration;
    case urb_function_select_interface: return request_set_interface;
    case urb_function_get_descriptor_from_device:
    case urb_function_get_descriptor_from_interface: return request_get_descriptor;
    case urb_function_control_transfer: return reinterpret_cast<urb_control_transfer*>(u)->setup_packet[1];
    default: return reinterpret_cast<urb_control_vendor_or_class_request*>(u)->request;
  }
}

// Sets the URB status and answers the request status separately; without a third argument the
// request fails with status_unsuccessful.
uint32_t fail(urb_header* u, uint32_t urb_status, uint32_t status = status_unsuccessful) {
  u->status = urb_status;
  return status;
}

uint32_t succeed(urb_header* u) {
  u->status = usbd_status_success;
  return status_success;
}

// The device's own configuration set, read as the host does at enumeration.
std::vector<uint8_t> read_configuration(usb_device_model& model) {
  std::vector<uint8_t> bytes;
  // A refused read leaves the vector empty, which configuration_span turns into 0 and selection
  // turns into a failure.
  if (!model.get_descriptor(descriptor_type_configuration, 0, 0, bytes)) bytes.clear();
  return bytes;
}

const uint8_t* find_interface(const std::vector<uint8_t>& config, uint8_t number, uint8_t alternate) {
  return usbd_parse_configuration_descriptor_ex(config.data(), config.size(), nullptr, number, alternate, -1, -1,
                                                -1);
}

// The endpoints of the interface descriptor at `descriptor`, as the host
// finds them: the endpoint descriptors before the next interface, at most
// bNumEndpoints of them.
std::vector<endpoint_fields> endpoints_of(const std::vector<uint8_t>& config, const uint8_t* descriptor) {
  std::vector<endpoint_fields> endpoints;
  size_t span = configuration_span(config.data(), config.size());
  // Starts right after the interface descriptor and stops at the next interface descriptor,
  // alternate settings included; byte 4 is bNumEndpoints. With bNumEndpoints 2 and three endpoint
  // descriptors before the next interface, the first two are taken. Endpoint descriptors shorter
  // than endpoint_descriptor_size are passed over.
  descriptor_walker walker(descriptor + descriptor[0], config.data() + span);
  uint8_t wanted = descriptor[4];
  while (const uint8_t* d = walker.next()) {
    if (d[1] == descriptor_type_interface) break;
    if (d[1] == descriptor_type_endpoint && d[0] >= endpoint_descriptor_size && endpoints.size() < wanted)
      endpoints.push_back(read_endpoint(d));
  }
  return endpoints;
}

uint32_t copy_descriptor(usb_device_model& model, urb_control_descriptor_request& r, uint16_t index) {
  // A null buffer is accepted only with zero room; then nothing is copied and the request still
  // succeeds with length 0.
  if (r.transfer_buffer == nullptr && r.transfer_buffer_length > 0) return fail(&r.hdr, usbd_status_invalid_parameter, status_invalid_parameter);
  std::vector<uint8_t> bytes;
  if (!model.get_descriptor(r.descriptor_type, r.index, index, bytes)) return fail(&r.hdr, usbd_status_stall_pid);
  // Truncates to the caller's room: a 9-byte descriptor into 4 bytes of room copies 4 and reports
  // 4.
  size_t n = std::min<size_t>(bytes.size(), r.transfer_buffer_length);
  if (n > 0) std::memcpy(r.transfer_buffer, bytes.data(), n);
  r.transfer_buffer_length = static_cast<uint32_t>(n);
  return succeed(&r.hdr);
}

uint32_t run_control(usb_device_model& model, urb_header* u, const usb_setup_packet& setup, void* buffer,
                     uint32_t& length) {
  if (buffer == nullptr && length > 0) return fail(u, usbd_status_invalid_parameter, status_invalid_parameter);
  uint32_t transferred = 0;
  uint32_t urb_status = model.control_request(setup, static_cast<uint8_t*>(buffer), transferred);
  // A pending answer leaves the URB status untouched; submit_locked then queues the transfer in
  // control_pending.
  if (urb_status == usbd_status_pending) return status_pending;
  if (urb_status != usbd_status_success) return fail(u, urb_status);
  // Only IN transfers report fewer bytes, and the min keeps a model that claims more than the room
  // from raising the length. OUT lengths stay as given.
  if (setup.request_type & request_type_in) length = std::min(transferred, length);
  return succeed(u);
}

}  // namespace

uint32_t usb_bus::impl::submit_locked(bus_device_state& d, pending_transfer t, std::vector<completion_record>& done) {
  urb_header* u = t.urb;
  // Detachment is checked first, so every URB to a gone device fails with that device's
  // gone_status, whatever its function.
  if (!d.attached) return fail(u, usbd_status_device_gone, d.gone_status);
  size_t needed = required_length(u->function);
  if (needed == 0) return fail(u, usbd_status_invalid_urb_function, status_invalid_parameter);
  if (u->length < needed) return fail(u, usbd_status_invalid_parameter, status_invalid_parameter);
  switch (u->function) {
    case urb_function_get_current_frame_number:
      // Frame numbers are first_frame plus whole milliseconds since the epoch, wrapping at 32
      // bits: with first_frame 100 and 5 ms elapsed this reports 105.
      reinterpret_cast<urb_frame_number*>(u)->frame_number = frame32(current_abs());
      return succeed(u);
    case urb_function_abort_pipe:
    case urb_function_sync_reset_pipe_and_clear_stall:
      // Pipe requests skip the fault and NAK checks that control requests go through.
      return pipe_request_locked(d, *reinterpret_cast<urb_pipe_request*>(u), done);
    case urb_function_bulk_or_interrupt_transfer:
    case urb_function_isoch_transfer:
      return queue_transfer_locked(d, t);
    default: {
      uint32_t status = control_locked(d, t, done);
      // t was taken by value, so the copy queued here keeps the same URB pointer and completion.
      if (status == status_pending) d.control_pending.push_back(t);
      return status;
    }
  }
}

uint32_t usb_bus::impl::control_locked(bus_device_state& d, pending_transfer& t, std::vector<completion_record>& done) {
  urb_header* u = t.urb;
  int32_t request = request_of(u);
  // The NAK check comes before take_fault, so a NAKed request does not use up a fault aimed at it.
  if (nak_active(d, 0, request)) return status_pending;
  if (auto fault = take_fault(d, 0, request))
    return fail(u, *fault == usb_fault_kind::stall ? usbd_status_stall_pid : usbd_status_crc);
  switch (u->function) {
    case urb_function_select_configuration:
      return select_configuration_locked(d, *reinterpret_cast<urb_select_configuration*>(u), done);
    case urb_function_select_interface:
      return select_interface_locked(d, *reinterpret_cast<urb_select_interface*>(u), done);
    case urb_function_get_descriptor_from_device: {
      auto& r = *reinterpret_cast<urb_control_descriptor_request*>(u);
      return copy_descriptor(*d.model, r, r.language_id);
    }
    case urb_function_get_descriptor_from_interface: {
      auto& r = *reinterpret_cast<urb_control_descriptor_request*>(u);
      // The interface form goes through the same copy, with language_id passed as wIndex.
      return copy_descriptor(*d.model, r, r.language_id);
    }
    case urb_function_control_transfer: {
      auto& r = *reinterpret_cast<urb_control_transfer*>(u);
      const uint8_t* s = r.setup_packet.data();
      usb_setup_packet setup{s[0], s[1], read_le16(s + 2), read_le16(s + 4), read_le16(s + 6)};
      // Bits 5-6 of bmRequestType being zero mean a standard request. A standard GET_DESCRIPTOR is
      // therefore answered from the model's descriptors rather than its control_request; wValue
      // 0x0300 becomes type 0x03, index 0x00.
      if ((setup.request_type & 0x60) == 0 && setup.request == request_get_descriptor) {
        urb_control_descriptor_request as_descriptor;
        as_descriptor.transfer_buffer = r.transfer_buffer;
        // Room is the smaller of the buffer and wLength, so a 255-byte buffer with wLength 18
        // returns at most 18 bytes.
        as_descriptor.transfer_buffer_length = std::min<uint32_t>(r.transfer_buffer_length, setup.length);
        as_descriptor.descriptor_type = static_cast<uint8_t>(setup.value >> 8);
        as_descriptor.index = static_cast<uint8_t>(setup.value);
        uint32_t status = copy_descriptor(*d.model, as_descriptor, setup.index);
        r.transfer_buffer_length = as_descriptor.transfer_buffer_length;
        u->status = as_descriptor.hdr.status;
        return status;
      }
      // The caller's wLength is replaced by the buffer length, clipped to 16 bits: a 70000-byte
      // buffer sends 65535.
      setup.length = static_cast<uint16_t>(std::min<uint32_t>(r.transfer_buffer_length, 0xFFFF));
      return run_control(*d.model, u, setup, r.transfer_buffer, r.transfer_buffer_length);
    }
    default: {
      auto& r = *reinterpret_cast<urb_control_vendor_or_class_request*>(u);
      usb_setup_packet setup;
      // bmRequestType is built from the function's type and recipient, the caller's reserved bits
      // and the IN flag. A vendor-interface IN request thus carries request_type_vendor,
      // request_recipient_interface and request_type_in.
      setup.request_type = static_cast<uint8_t>(request_type_of(u->function) | r.request_type_reserved_bits |
                                                ((r.transfer_flags & usbd_transfer_direction_in) ? request_type_in : 0));
      setup.request = r.request;
      setup.value = r.value;
      setup.index = r.index;
      setup.length = static_cast<uint16_t>(std::min<uint32_t>(r.transfer_buffer_length, 0xFFFF));
      return run_control(*d.model, u, setup, r.transfer_buffer, r.transfer_buffer_length);
    }
  }
}

// Precondition: descriptor is an interface descriptor inside d.configuration, which both callers
// look up there. New pipes are registered in d.pipes under their new handles.
void usb_bus::impl::fill_interface_locked(bus_device_state& d, usbd_interface_information& info,
                                          const uint8_t* descriptor) {
  interface_fields f = read_interface(descriptor);
  info.interface_class = f.interface_class;
  info.interface_subclass = f.interface_subclass;
  info.interface_protocol = f.interface_protocol;
  // Interface and pipe handles draw on next_handle, the counter that configuration handles use
  // too, so each selection hands out fresh values.
  info.interface_handle = next_handle++;
  std::vector<endpoint_fields> endpoints = endpoints_of(d.configuration, descriptor);
  // Pipes follow the order of the endpoints in the set and are capped at the fixed pipes array.
  info.number_of_pipes = static_cast<uint32_t>(std::min(endpoints.size(), usbd_max_pipes_per_interface));
  for (uint32_t i = 0; i < info.number_of_pipes; ++i) {
    usbd_pipe_information& pipe = info.pipes[i];
    pipe_state p;
    p.handle = next_handle++;
    p.interface_number = f.number;
    p.endpoint = endpoints[i];
    p.type = static_cast<usbd_pipe_type>(endpoints[i].attributes & endpoint_type_mask);
    // Keeps bits 0-10, the packet size, and drops the high-bandwidth transaction bits 11-12.
    pipe.maximum_packet_size = static_cast<uint16_t>(endpoints[i].max_packet_size & 0x7FF);
    pipe.endpoint_address = endpoints[i].address;
    pipe.interval = endpoints[i].interval;
    pipe.pipe_type = p.type;
    pipe.pipe_handle = p.handle;
    // A size the driver gave is returned unchanged and only 0 is replaced by the default;
    // pipe_flags are left as given.
    if (pipe.maximum_transfer_size == 0) pipe.maximum_transfer_size = usbd_default_maximum_transfer_size;
    d.pipes[p.handle] = std::move(p);
  }
}

uint32_t usb_bus::impl::select_configuration_locked(bus_device_state& d, urb_select_configuration& u,
                                                    std::vector<completion_record>& done) {
  if (u.configuration_descriptor == nullptr) {
    // No descriptor means deconfigure: every pipe is dropped, the handle returns to 0 and the
    // model is given configuration 0.
    drop_pipes_locked(d, std::nullopt, done);
    d.configuration_handle = 0;
    d.model->set_configuration(0);
    return succeed(&u.hdr);
  }
  if (u.interface_count > 0 && u.interfaces == nullptr) return fail(&u.hdr, usbd_status_invalid_parameter, status_invalid_parameter);
  std::vector<uint8_t> config = read_configuration(*d.model);
  size_t span = configuration_span(config.data(), config.size());
  // Only byte 5, bConfigurationValue, of the caller's descriptor is read, and it must equal the
  // device's own value. Everything after this comes from the device's set, which is read fresh
  // here.
  uint8_t value = u.configuration_descriptor[5];
  if (span == 0 || config[5] != value) return fail(&u.hdr, usbd_status_invalid_configuration_descriptor);
  // Every listed interface and alternate setting is checked before any state changes, so a refused
  // request leaves the old configuration and its pipes in place.
  for (uint32_t i = 0; i < u.interface_count; ++i)
    if (find_interface(config, u.interfaces[i].interface_number, u.interfaces[i].alternate_setting) == nullptr)
      return fail(&u.hdr, usbd_status_invalid_configuration_descriptor);
  // Old pipes are dropped before the new set replaces d.configuration. The model is told the
  // configuration first, then each interface's alternate setting in list order.
  drop_pipes_locked(d, std::nullopt, done);
  d.configuration = std::move(config);
  d.model->set_configuration(value);
  // Each successful selection gets a new handle, even for the same configuration, so an earlier
  // handle no longer passes select_interface.
  d.configuration_handle = next_handle++;
  for (uint32_t i = 0; i < u.interface_count; ++i) {
    usbd_interface_information& info = u.interfaces[i];
    d.model->set_interface(info.interface_number, info.alternate_setting);
    fill_interface_locked(d, info, find_interface(d.configuration, info.interface_number, info.alternate_setting));
  }
  u.configuration_handle = d.configuration_handle;
  return succeed(&u.hdr);
}

uint32_t usb_bus::impl::select_interface_locked(bus_device_state& d, urb_select_interface& u,
                                                std::vector<completion_record>& done) {
  // The caller must name the current configuration handle; a handle from before a reselection, or
  // any handle while deconfigured, is refused.
  if (d.configuration_handle == 0 || u.configuration_handle != d.configuration_handle)
    return fail(&u.hdr, usbd_status_invalid_parameter, status_invalid_parameter);
  usbd_interface_information& info = u.interface;
  const uint8_t* descriptor = find_interface(d.configuration, info.interface_number, info.alternate_setting);
  if (descriptor == nullptr) return fail(&u.hdr, usbd_status_invalid_parameter, status_invalid_parameter);
  // Only this interface's pipes are dropped; other interfaces keep theirs along with their
  // handles.
  drop_pipes_locked(d, info.interface_number, done);
  d.model->set_interface(info.interface_number, info.alternate_setting);
  fill_interface_locked(d, info, descriptor);
  return succeed(&u.hdr);
}

uint32_t usb_bus::impl::pipe_request_locked(bus_device_state& d, urb_pipe_request& u,
                                            std::vector<completion_record>& done) {
  auto it = d.pipes.find(u.pipe_handle);
  if (it == d.pipes.end()) return fail(&u.hdr, usbd_status_invalid_pipe_handle, status_invalid_parameter);
  pipe_state& p = it->second;
  // Both abort and reset cancel the queued transfers: their URBs get usbd_status_canceled and
  // their completions go into done in queue order.
  for (const pending_transfer& t : p.queue) finish(done, t, status_cancelled, usbd_status_canceled);
  p.queue.clear();
  // Setting next_iso_abs back to 0 forgets where the last queued isochronous transfer ended.
  p.next_iso_abs = 0;
  // Only a reset clears halted and the device's halt; an abort leaves a halted pipe halted.
  if (u.hdr.function == urb_function_sync_reset_pipe_and_clear_stall) {
    p.halted = false;
    d.model->clear_halt(p.endpoint.address);
  }
  return succeed(&u.hdr);
}

}  // namespace platform::usb
