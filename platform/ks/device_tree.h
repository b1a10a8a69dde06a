#pragma once
// The machine's device tree: every device the Plug and Play manager plugged,
// with the description its bus gave, its device instance number, and the log
// of Plug and Play entries and power reports per device.
//
// Threads: every call is safe from any thread; the tree's lock is a leaf
// (nothing is called while it is held), and a device's own state is read
// under that device's objects mutex, never together with the tree's lock.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ks/pnp_manager.h"

namespace ks {

class device_object;

class device_tree {
 public:
  // Adds the device, replacing a removed one of the same instance id (whose
  // logs start again); the instance keeps its number for the machine's life.
  void add(const std::shared_ptr<device_object>& device, const device_description& description);
  void erase(const std::shared_ptr<device_object>& device);

  std::shared_ptr<device_object> find(std::string_view instance_id) const;
  std::vector<std::shared_ptr<device_object>> all() const;
  std::vector<std::shared_ptr<device_object>> started() const;
  bool has_device_of(const ks_driver_object* driver) const;  // a device of the driver that is not removed
  device_description description(std::string_view instance_id) const;
  // The service a driver update bound the device to.
  void set_service(std::string_view instance_id, const std::string& service);
  std::uint32_t dev_inst(std::string_view instance_id) const;

  void record_event(const device_object& device, pnp_event event);
  void record_power_report(const device_object& device, device_power_state state);
  std::vector<pnp_event> events(std::string_view instance_id) const;
  std::vector<device_power_state> power_reports(std::string_view instance_id) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<device_object>> devices_;
  std::map<std::string, device_description, std::less<>> descriptions_;
  std::map<std::string, std::uint32_t, std::less<>> dev_insts_;  // by lower-case instance id
  std::uint32_t next_dev_inst_ = 1;
  std::map<std::string, std::vector<pnp_event>, std::less<>> event_log_;
  std::map<std::string, std::vector<device_power_state>, std::less<>> power_log_;
};

}  // namespace ks
