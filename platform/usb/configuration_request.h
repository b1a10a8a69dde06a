#pragma once
// Building the select-configuration request from a configuration descriptor
// and a list of its interfaces, and owning storage for isochronous URBs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/usb/urb.h"

namespace platform::usb {

// One interface to configure. The list ends with an entry whose
// interface_descriptor is null; `interface` is filled in by the builder and
// points into the request.
struct usbd_interface_list_entry {
  const uint8_t* interface_descriptor = nullptr;
  usbd_interface_information* interface = nullptr;
};

struct configuration_request {
  urb_select_configuration urb;
  std::vector<usbd_interface_information> interfaces;
};

// The request selecting `config` with the listed interfaces, each asking for
// as many pipes as its descriptor has endpoints; null when the descriptor or
// the list is unusable (no interface, a descriptor outside the set).
std::unique_ptr<configuration_request> usbd_create_configuration_request_ex(const uint8_t* config,
                                                                            size_t buffer_length,
                                                                            usbd_interface_list_entry* list);

// The request that selects no configuration.
urb_select_configuration make_select_no_configuration();

// An isochronous URB with room for `packets` packets, header filled in.
class isoch_urb {
 public:
  explicit isoch_urb(uint32_t packets);
  urb_isoch_transfer* get() { return reinterpret_cast<urb_isoch_transfer*>(storage_.get()); }
  urb_isoch_transfer* operator->() { return get(); }
  urb_header* header() { return &get()->hdr; }

 private:
  std::unique_ptr<std::max_align_t[]> storage_;
};

}  // namespace platform::usb
