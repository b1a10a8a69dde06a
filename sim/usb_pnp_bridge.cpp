#include "sim/usb_pnp_bridge.h"

#include <cstdio>
#include <vector>

#include "platform/usb/usb_descriptors.h"
#include "platform/core/status.h"
#include "platform/usb/urb.h"

namespace sim {

namespace pu = platform::usb;

ks::device_description describe_usb_device(pu::usb_bus_device& device, const std::string& service) {
  ks::device_description description;
  std::vector<uint8_t> d(pu::device_descriptor_size);
  pu::urb_control_descriptor_request urb;
  urb.hdr.length = sizeof(urb);
  urb.hdr.function = pu::urb_function_get_descriptor_from_device;
  urb.transfer_buffer = d.data();
  urb.transfer_buffer_length = static_cast<uint32_t>(d.size());
  urb.descriptor_type = pu::descriptor_type_device;
  if (device.submit_urb(&urb.hdr, {}) != pu::status_success || urb.transfer_buffer_length < d.size())
    return description;
  char ids[64];
  std::snprintf(ids, sizeof ids, "USB\\VID_%04X&PID_%04X", pu::read_le16(&d[8]), pu::read_le16(&d[10]));
  std::string base = ids;
  std::snprintf(ids, sizeof ids, "&REV_%04X", pu::read_le16(&d[12]));
  description.hardware_ids = {base + ids, base};
  std::snprintf(ids, sizeof ids, "USB\\Class_%02X", d[4]);
  description.compatible_ids = {ids};
  description.instance_id = base + "\\" + std::to_string(device.id());
  description.service = service;
  description.device_description = "USB device";
  std::snprintf(ids, sizeof ids, "Port_#%04u", device.id());
  description.location = ids;
  description.physical_device = &device;
  return description;
}

void usb_pnp_bridge::device_arrived(const std::shared_ptr<pu::usb_bus_device>& device) {
  ks::device_description description = describe_usb_device(*device, service_);
  if (description.instance_id.empty()) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    instances_[device->id()] = description.instance_id;
  }
  pnp_.plug(description);
}

void usb_pnp_bridge::device_removed(const std::shared_ptr<pu::usb_bus_device>& device) {
  std::string instance = instance_id(*device);
  if (instance.empty()) return;
  // A device that leaves while the bus runs its frames (inside the clock's
  // advance in virtual time) is removed later on the manager's worker, so the
  // driver's removal may wait on the clock.
  if (platform::usb::usb_bus::running_frames()) {
    ks::pnp_manager* pnp = &pnp_;
    pnp_.worker().post([pnp, instance] { pnp->surprise_remove(instance); });
    return;
  }
  pnp_.surprise_remove(instance);
}

std::string usb_pnp_bridge::instance_id(const pu::usb_bus_device& device) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = instances_.find(device.id());
  return it == instances_.end() ? std::string() : it->second;
}

}  // namespace sim
