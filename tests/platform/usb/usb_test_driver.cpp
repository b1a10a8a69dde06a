/*
 * Drives one simulated interface on a bus in virtual time for tests. The constructor attaches the
 * device and hands the log its bus, so every completion records the frame it happened in.
 * Configuration, alternate-setting, descriptor and class-request helpers build their URBs and go
 * through send, which expects each to complete at once with exactly one log entry.
 * select_configuration must run first, because select_alternate and pipe_of use the configuration
 * handle it stores.
 */
#include "tests/platform/usb/usb_test_driver.h"

#include <gtest/gtest.h>

#include "platform/usb/descriptor_walk.h"
#include "platform/kernel/checks.h"

namespace yelt::test {

namespace pu = platform::usb;

// Records both the completion status passed in and the URB's own status at that moment. It also
// records whether the completion ran at dispatch level, and the bus frame, or 0 when no bus is
// set.
void completion_log::routine(void* context, pu::urb_header* urb, uint32_t status) {
  auto* log = static_cast<completion_log*>(context);
  log->entries.push_back({urb, status, urb->status, platform::kernel::at_dispatch_level(), log->bus ? log->bus->current_frame() : 0});
}

// Matching is by URB address, so a URB submitted again adds to its earlier count.
size_t completion_log::count_for(const pu::urb_header* urb) const {
  size_t n = 0;
  for (const entry& e : entries) n += e.urb == urb;
  return n;
}

usb_test_driver::usb_test_driver(sim::interface_options options, uint32_t first_frame)
    : bus(clock, first_frame), device(std::make_shared<sim::simulated_interface>(std::move(options))) {
  port = bus.attach(device);
  log.bus = &bus;
}

// A URB that pends instead of completing fails the expectations, but its status is still returned
// to the caller.
uint32_t usb_test_driver::send(pu::urb_header* urb) {
  size_t before = log.count_for(urb);
  uint32_t status = submit(urb);
  EXPECT_NE(status, pu::status_pending);
  EXPECT_EQ(log.count_for(urb), before + 1);
  return status;
}

void usb_test_driver::advance(uint32_t ms) {
  clock.advance_ms(ms);
}

// room sets both the buffer size and the length requested. On success the buffer is cut to the
// returned length, and on failure it is emptied.
std::vector<uint8_t> usb_test_driver::descriptor(uint8_t type, uint8_t index, uint16_t language, uint32_t room,
                                                 uint32_t* status_out) {
  std::vector<uint8_t> buffer(room);
  pu::urb_control_descriptor_request urb;
  urb.hdr.length = sizeof(urb);
  urb.hdr.function = pu::urb_function_get_descriptor_from_device;
  urb.transfer_buffer = buffer.data();
  urb.transfer_buffer_length = room;
  urb.descriptor_type = type;
  urb.index = index;
  urb.language_id = language;
  uint32_t status = send(&urb.hdr);
  if (status_out != nullptr) *status_out = status;
  buffer.resize(pu::nt_success(status) ? urb.transfer_buffer_length : 0);
  return buffer;
}

std::vector<uint8_t> usb_test_driver::configuration() {
  // Bytes 2 and 3 of the 9-byte configuration header hold the total length, little-endian. A
  // second request fetches the whole set. If fewer than 9 bytes come back, they are returned as
  // they are.
  std::vector<uint8_t> head = descriptor(pu::descriptor_type_configuration, 0, 0, 9);
  if (head.size() < 9) return head;
  return descriptor(pu::descriptor_type_configuration, 0, 0, pu::read_le16(head.data() + 2));
}

uint32_t usb_test_driver::select_configuration() {
  config_bytes = configuration();
  std::vector<pu::usbd_interface_list_entry> list;
  const uint8_t* at = config_bytes.data();
  // Interface number -1 with alternate 0 matches alternate setting 0 of any interface. Stepping
  // past each found descriptor by its own length byte makes the next search start after it.
  while (const uint8_t* d = pu::usbd_parse_configuration_descriptor_ex(config_bytes.data(), config_bytes.size(), at,
                                                                       -1, 0, -1, -1, -1)) {
    list.push_back({d, nullptr});
    at = d + d[0];
  }
  list.push_back({});
  auto request = pu::usbd_create_configuration_request_ex(config_bytes.data(), config_bytes.size(), list.data());
  if (!request) return pu::status_unsuccessful;
  uint32_t status = send(&request->urb.hdr);
  // The handle is stored even when the select failed.
  configuration_handle = request->urb.configuration_handle;
  return status;
}

uint32_t usb_test_driver::select_alternate(uint8_t interface_number, uint8_t alternate,
                                           pu::usbd_interface_information* info, uint32_t pipe_flags) {
  pu::urb_select_interface urb;
  urb.hdr.length = sizeof(urb);
  urb.hdr.function = pu::urb_function_select_interface;
  urb.configuration_handle = configuration_handle;
  urb.interface.interface_number = interface_number;
  urb.interface.alternate_setting = alternate;
  // The same flags are applied to every pipe slot in the URB. info is copied back whatever the
  // status.
  for (auto& pipe : urb.interface.pipes) pipe.pipe_flags = pipe_flags;
  uint32_t status = send(&urb.hdr);
  if (info != nullptr) *info = urb.interface;
  return status;
}

pu::usbd_pipe_handle usb_test_driver::pipe_of(uint8_t interface_number, uint8_t alternate, uint8_t endpoint) {
  pu::usbd_interface_information info;
  // 0 is returned both when the select fails and when no pipe has that endpoint address.
  if (!pu::nt_success(select_alternate(interface_number, alternate, &info))) return 0;
  for (uint32_t i = 0; i < info.number_of_pipes; ++i)
    if (info.pipes[i].endpoint_address == endpoint) return info.pipes[i].pipe_handle;
  return 0;
}

uint32_t usb_test_driver::class_request(uint8_t request_type, uint8_t request, uint16_t value, uint16_t index,
                                        std::vector<uint8_t>& data) {
  pu::urb_control_vendor_or_class_request urb;
  urb.hdr.length = sizeof(urb);
  // The low five bits of the request type give the recipient and bit 7 gives the direction. For
  // example, 0xA1 becomes an input class request to an interface. Any recipient other than 1 or 2
  // goes to the device.
  uint8_t recipient = request_type & 0x1F;
  urb.hdr.function = recipient == 2   ? pu::urb_function_class_endpoint
                     : recipient == 1 ? pu::urb_function_class_interface
                                      : pu::urb_function_class_device;
  urb.transfer_flags = (request_type & 0x80) ? pu::usbd_transfer_direction_in | pu::usbd_short_transfer_ok : 0;
  urb.transfer_buffer = data.data();
  urb.transfer_buffer_length = static_cast<uint32_t>(data.size());
  urb.request = request;
  urb.value = value;
  urb.index = index;
  uint32_t status = send(&urb.hdr);
  // Only input requests shrink data to the bytes received. A failed input empties it.
  if (request_type & 0x80) data.resize(pu::nt_success(status) ? urb.transfer_buffer_length : 0);
  return status;
}

}  // namespace yelt::test
