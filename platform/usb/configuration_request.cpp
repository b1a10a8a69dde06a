/*
 * Builds a select-configuration URB from a caller's descriptor set and interface list, and lays
 * out storage for isochronous URBs whose packet array follows the fixed header. Every listed
 * descriptor is checked against the set's span before anything is allocated. The returned request
 * owns the interface array that both its URB and the caller's list entries point into.
 */
#include "platform/usb/configuration_request.h"

#include <new>

#include "platform/usb/descriptor_walk.h"
#include "platform/usb/usb_descriptors.h"

namespace platform::usb {

std::unique_ptr<configuration_request> usbd_create_configuration_request_ex(const uint8_t* config,
                                                                            size_t buffer_length,
                                                                            usbd_interface_list_entry* list) {
  size_t span = configuration_span(config, buffer_length);
  if (span == 0 || list == nullptr || list[0].interface_descriptor == nullptr) return nullptr;
  size_t count = 0;
  for (; list[count].interface_descriptor != nullptr; ++count) {
    const uint8_t* d = list[count].interface_descriptor;
    // Every entry is checked before anything is written, so on null the list's interface pointers
    // stay as the caller left them. A descriptor must lie wholly within the span, be at least
    // interface_descriptor_size long and have the interface type.
    if (d < config || d + interface_descriptor_size > config + span || d[0] < interface_descriptor_size ||
        d[1] != descriptor_type_interface)
      return nullptr;
  }
  auto request = std::make_unique<configuration_request>();
  request->interfaces.resize(count);
  for (size_t i = 0; i < count; ++i) {
    interface_fields f = read_interface(list[i].interface_descriptor);
    usbd_interface_information& info = request->interfaces[i];
    info.interface_number = f.number;
    info.alternate_setting = f.alternate_setting;
    // Capped at usbd_max_pipes_per_interface to fit the fixed pipes array: an interface with 40
    // endpoints asks for 32 pipes.
    info.number_of_pipes = f.endpoint_count < usbd_max_pipes_per_interface ? f.endpoint_count
                                                                           : usbd_max_pipes_per_interface;
    // Points into the vector, which is never resized afterwards, so the pointer stays valid as
    // long as the request lives.
    list[i].interface = &info;
  }
  request->urb.hdr.length = sizeof(urb_select_configuration);
  request->urb.hdr.function = urb_function_select_configuration;
  request->urb.configuration_descriptor = config;
  request->urb.interface_count = static_cast<uint32_t>(count);
  request->urb.interfaces = request->interfaces.data();
  return request;
}

urb_select_configuration make_select_no_configuration() {
  urb_select_configuration urb;
  urb.hdr.length = sizeof(urb_select_configuration);
  urb.hdr.function = urb_function_select_configuration;
  return urb;
}

isoch_urb::isoch_urb(uint32_t packets) {
  size_t bytes = isoch_urb_size(packets);
  // Rounds up to whole max_align_t slots: with 16-byte slots, 50 bytes take 4 slots, which is 64
  // bytes.
  size_t slots = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  storage_ = std::make_unique<std::max_align_t[]>(slots);
  auto* urb = new (storage_.get()) urb_isoch_transfer();
  for (uint32_t i = 0; i < packets; ++i) new (&urb->iso_packet[i]) usbd_iso_packet_descriptor();
  urb->hdr.length = static_cast<uint16_t>(bytes);
  urb->hdr.function = urb_function_isoch_transfer;
  urb->number_of_packets = packets;
}

}  // namespace platform::usb
