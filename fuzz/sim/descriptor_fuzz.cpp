// Hostile configuration descriptor sets: the descriptor walk, the
// configuration helpers and the bus's selection must stay inside the bytes.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/support/fuzz_reached.h"
#include "platform/usb/configuration_request.h"
#include "platform/usb/descriptor_walk.h"
#include "platform/usb/usb_bus.h"
#include "sim/simulated_interface.h"

namespace pu = platform::usb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::clock clock;
  // The comma expression switches the single clock to virtual time once per process; later inputs
  // reuse it.
  static bool virtual_time = (clock.use_virtual(), true);
  (void)virtual_time;

  auto device = std::make_shared<sim::simulated_interface>();
  sim::descriptor_set set = device->configuration_set();
  sim::mutate_descriptor_set(set, data, size);
  std::vector<uint8_t> bytes = set.serialize();
  fuzz_support::reached();
  // The raw input as a set of its own as well.
  for (const std::vector<uint8_t>& config : {bytes, std::vector<uint8_t>(data, data + size)}) {
    std::vector<pu::usbd_interface_list_entry> list;
    const uint8_t* at = config.data();
    // With every match field -1, each interface descriptor is found; the next search starts one
    // byte past the last hit.
    while (const uint8_t* d = pu::usbd_parse_configuration_descriptor_ex(config.data(), config.size(), at, -1, -1,
                                                                         -1, -1, -1)) {
      list.push_back({d, nullptr});
      at = d + 1;
    }
    (void)pu::usbd_parse_descriptors(config.data(), config.size(), config.data(), pu::descriptor_type_endpoint);
    // An empty entry ends the list.
    list.push_back({});
    auto request = pu::usbd_create_configuration_request_ex(config.data(), config.size(), list.data());
    // A refused request, or bytes too few for a 9-byte configuration header, skips the bus part.
    if (!request || config.size() < 9) continue;
    device->replace_configuration(config);
    pu::usb_bus bus(clock);
    auto port = bus.attach(device);
    port->submit_urb(&request->urb.hdr, {});
    for (uint32_t i = 0; i < request->urb.interface_count; ++i) {
      pu::urb_select_interface select;
      select.hdr.length = sizeof(select);
      select.hdr.function = pu::urb_function_select_interface;
      select.configuration_handle = request->urb.configuration_handle;
      select.interface.interface_number = request->interfaces[i].interface_number;
      // This asks for the alternate setting one past the request's; through the uint8_t cast, 255
      // becomes 0.
      select.interface.alternate_setting = static_cast<uint8_t>(request->interfaces[i].alternate_setting + 1);
      port->submit_urb(&select.hdr, {});
    }
    // The port is detached before the bus goes out of scope at the end of the loop body.
    bus.detach(port);
  }
  return 0;
}
