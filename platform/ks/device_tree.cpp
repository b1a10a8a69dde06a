/*
 * Holds the device objects, their descriptions, a number per instance id, and per-device logs of
 * plug-and-play events and power reports, all under one mutex. The device list and the number
 * table match ids ignoring case. started and has_device_of copy the list first and then lock each
 * device's own mutex, so the tree's mutex is not held while a device's mutex is taken.
 */
#include "platform/ks/device_tree.h"

#include <algorithm>

#include "platform/ks/ks_internal.h"

namespace ks {

void device_tree::add(const std::shared_ptr<device_object>& device, const device_description& description) {
  std::lock_guard lock(mutex_);
  // A device whose id matches ignoring case replaces the earlier one, so the list holds one device
  // per id.
  std::erase_if(devices_, [&](const auto& d) { return equal_ignoring_case(d->instance_id, device->instance_id); });
  devices_.push_back(device);
  descriptions_[description.instance_id] = description;
  const std::string key = lower_text(description.instance_id);
  // Numbered only on the first add of an id. Adding Dev1 and later DEV1 keeps the first number,
  // since both lower to the same key.
  if (dev_insts_.count(key) == 0) dev_insts_[key] = next_dev_inst_++;
  // Each add starts the device's logs over.
  event_log_.erase(description.instance_id);
  power_log_.erase(description.instance_id);
}

void device_tree::erase(const std::shared_ptr<device_object>& device) {
  std::lock_guard lock(mutex_);
  // Matches by pointer, not by id. The id's number stays in dev_insts_, so a device added again
  // under it gets the same number back.
  std::erase_if(devices_, [&](const auto& d) { return d == device; });
  descriptions_.erase(device->instance_id);
}

std::shared_ptr<device_object> device_tree::find(std::string_view instance_id) const {
  std::lock_guard lock(mutex_);
  for (const auto& device : devices_)
    if (equal_ignoring_case(device->instance_id, instance_id)) return device;
  return nullptr;
}

std::vector<std::shared_ptr<device_object>> device_tree::all() const {
  std::lock_guard lock(mutex_);
  return devices_;
}

std::vector<std::shared_ptr<device_object>> device_tree::started() const {
  std::vector<std::shared_ptr<device_object>> started;
  for (const auto& device : all()) {
    std::lock_guard state(device->objects_mutex());
    // The state is read under the device's own mutex, after all() has released the tree's mutex.
    if (device->state == pnp_state::started) started.push_back(device);
  }
  return started;
}

bool device_tree::has_device_of(const ks_driver_object* driver) const {
  for (const auto& device : all()) {
    std::lock_guard state(device->objects_mutex());
    if (device->driver == driver && device->state != pnp_state::removed) return true;
  }
  return false;
}

device_description device_tree::description(std::string_view instance_id) const {
  std::lock_guard lock(mutex_);
  auto found = descriptions_.find(instance_id);
  return found == descriptions_.end() ? device_description{} : found->second;
}

void device_tree::set_service(std::string_view instance_id, const std::string& service) {
  std::lock_guard lock(mutex_);
  auto found = descriptions_.find(instance_id);
  if (found != descriptions_.end()) found->second.service = service;
}

std::uint32_t device_tree::dev_inst(std::string_view instance_id) const {
  std::lock_guard lock(mutex_);
  auto found = dev_insts_.find(lower_text(instance_id));
  // 0 when the id was never added.
  return found == dev_insts_.end() ? 0 : found->second;
}

void device_tree::record_event(const device_object& device, pnp_event event) {
  std::lock_guard lock(mutex_);
  event_log_[device.instance_id].push_back(event);
}

void device_tree::record_power_report(const device_object& device, device_power_state state) {
  std::lock_guard lock(mutex_);
  power_log_[device.instance_id].push_back(state);
}

std::vector<pnp_event> device_tree::events(std::string_view instance_id) const {
  std::lock_guard lock(mutex_);
  auto found = event_log_.find(instance_id);
  return found == event_log_.end() ? std::vector<pnp_event>{} : found->second;
}

std::vector<device_power_state> device_tree::power_reports(std::string_view instance_id) const {
  std::lock_guard lock(mutex_);
  auto found = power_log_.find(instance_id);
  return found == power_log_.end() ? std::vector<device_power_state>{} : found->second;
}

}  // namespace ks
