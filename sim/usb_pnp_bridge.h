#pragma once
// The hub's part of the simulated machine: every device that arrives on the
// USB bus is plugged into the Plug and Play manager with the ids a hub
// reports (its bus device is the physical device the driver's Add receives),
// and a device that leaves the bus is surprise-removed: at once when a test
// detaches it, on the manager's worker when it leaves during the bus's frames.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ks/pnp_manager.h"
#include "platform/usb/usb_bus.h"

namespace sim {

// The description a hub gives for a device, from its device descriptor:
// instance id "USB\VID_vvvv&PID_pppp\<n>", hardware ids with and without the
// release number. Empty instance id when the descriptor cannot be read.
ks::device_description describe_usb_device(platform::usb::usb_bus_device& device, const std::string& service);

class usb_pnp_bridge final : public platform::usb::usb_bus_observer {
 public:
  usb_pnp_bridge(ks::pnp_manager& pnp, std::string service) : pnp_(pnp), service_(std::move(service)) {}

  void device_arrived(const std::shared_ptr<platform::usb::usb_bus_device>& device) override;
  void device_removed(const std::shared_ptr<platform::usb::usb_bus_device>& device) override;

  // The instance id a bus device was plugged as (empty when unknown).
  std::string instance_id(const platform::usb::usb_bus_device& device) const;

 private:
  ks::pnp_manager& pnp_;
  std::string service_;
  mutable std::mutex lock_;
  std::map<uint32_t, std::string> instances_;
};

}  // namespace sim
