#pragma once
// The hub's part of the simulated machine: every device that arrives on the
// USB bus takes the lowest free port of the root hub and is plugged into the
// Plug and Play manager with the ids a hub reports (its bus device is the
// physical device the driver's Add receives), and a device that leaves the
// bus frees its port and is surprise-removed: at once when a test detaches
// it, on the manager's worker when it leaves during the bus's frames.
// Threads: bus callbacks may come from any thread; the bridge's lock guards
// its ports and is never held while the manager runs.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ks/pnp_manager.h"
#include "platform/usb/usb_bus.h"

namespace sim {

// The description a hub gives for a device in one of its ports, from its
// device descriptor: hardware ids with and without the release number, and
// instance id "USB\VID_vvvv&PID_pppp\<serial number>", so the same
// interface plugged again is the same device instance with its keys. A
// device without a usable serial number (none, or one holding a space, a
// comma or a character outside printable ASCII) gets the location-based id
// "USB\VID_vvvv&PID_pppp\5&1&0&<port>". Empty instance id when the device
// descriptor cannot be read.
ks::device_description describe_usb_device(platform::usb::usb_bus_device& device, const std::string& service,
                                           std::uint32_t port);
// The location-based id of the port's device, for a serial number another
// present device already uses.
std::string location_instance_id(const ks::device_description& description, std::uint32_t port);

// Stores 32-bit device parameters in the hardware parameter key of the
// device with this instance id (made when missing), where the driver reads
// them when the device starts; an empty answer, else what failed.
using device_parameters = std::vector<std::pair<std::string, std::uint32_t>>;
std::string store_device_parameters(const std::string& instance_id, const device_parameters& parameters);

class usb_pnp_bridge final : public platform::usb::usb_bus_observer {
 public:
  usb_pnp_bridge(ks::pnp_manager& pnp, std::string service) : pnp_(pnp), service_(std::move(service)) {}

  void device_arrived(const std::shared_ptr<platform::usb::usb_bus_device>& device) override;
  void device_removed(const std::shared_ptr<platform::usb::usb_bus_device>& device) override;

  // The instance id a bus device was plugged as (empty when unknown).
  std::string instance_id(const platform::usb::usb_bus_device& device) const;

  // Told the instance id the bridge chose for a device it attaches, before
  // the device is plugged: where the device's parameters go so that the
  // driver reads them when the device starts.
  using preparation = std::function<void(const std::string& instance_id)>;
  // Attaches the model to `bus` (whose observer this bridge is), preparing
  // its device as above. Attaches that prepare run one at a time.
  std::shared_ptr<platform::usb::usb_bus_device> attach(platform::usb::usb_bus& bus,
                                                        std::shared_ptr<platform::usb::usb_device_model> model,
                                                        const preparation& prepare);

  // Attaches the interface that `make` gives to `bus` (whose observer this
  // bridge is) until Plug and Play starts it, `attempts` times at most: in
  // real time a start can miss its first bus frame (scheduled 100 frames
  // ahead) on a heavily loaded machine, and the device then fails its
  // start. An interface that did not start is detached again. Answers the
  // started one's port, or null. Each attempt's device is prepared as attach does.
  static constexpr int start_attempts = 3;
  std::shared_ptr<platform::usb::usb_bus_device> attach_started(
      platform::usb::usb_bus& bus, const std::function<std::shared_ptr<platform::usb::usb_device_model>()>& make,
      int attempts = start_attempts, const preparation& prepare = {});

 private:
  ks::pnp_manager& pnp_;
  std::string service_;
  struct plugged {
    std::uint32_t port = 0;
    std::string instance_id;
  };
  std::mutex attach_mutex_;  // one preparing attach at a time; before lock_
  mutable std::mutex lock_;
  std::map<uint32_t, plugged> devices_;  // by bus device id
  // The preparation of the attach under way, and its thread (the bus tells
  // of the arrival on the attaching thread).
  const preparation* preparation_ = nullptr;
  std::thread::id preparing_thread_;
};

}  // namespace sim
