// The Plug and Play and power orders: which driver entries run, in which
// order, and what the device tree and the interfaces become.

#include "platform/ks/pnp_manager.h"

#include <cstdio>
#include <utility>

#include "platform/ks/device_tree.h"
#include "platform/ks/driver_loader.h"
#include "platform/ks/interface_registry.h"
#include "platform/ks/io_manager.h"
#include "platform/ks/ks_internal.h"
#include "platform/ks/pnp_registry.h"

namespace ks {

// Per thread, the list that collects interface changes while a device starts. start_device points
// it at its own local list for the start and then restores the value it found, so a start nested
// on the same thread cannot take over an outer start's list.
thread_local std::vector<user::interface_change>* pnp_manager::held_interface_changes = nullptr;

namespace {

// Writes the state under the device's objects mutex, the same lock under which open_files_of,
// remove_after_last_close and the removal checks read it.
void set_state(device_object* device, pnp_state state) {
  std::lock_guard lock(device->objects_mutex());
  device->state = state;
}

// Returns only a snapshot taken under the lock. A file may open or close as soon as the lock is
// released.
int open_files_of(device_object* device) {
  std::lock_guard lock(device->objects_mutex());
  return device->open_files;
}

}  // namespace

void pnp_manager::begin_action() {
  std::unique_lock lock(action_mutex_);
  // The predicate covers spurious wakeups. Only one claim exists at a time, so end_action's
  // notify_one releases exactly one waiter.
  action_free_.wait(lock, [&] { return !acting_; });
  acting_ = true;
}

void pnp_manager::end_action() {
  // Removals queued by device_files_closed during the operation run here with action_mutex_
  // released, so a driver's remove entry never runs under it. A removal can close files and queue
  // more, so the loop repeats until the list is empty, and only then gives up the claim.
  for (;;) {
    std::vector<std::shared_ptr<device_object>> due;
    {
      std::lock_guard lock(action_mutex_);
      if (removals_due_.empty()) {
        acting_ = false;
        action_free_.notify_one();
        return;
      }
      due.swap(removals_due_);
    }
    // remove_after_last_close checks the state again, so a device queued twice is removed only
    // once.
    for (const auto& device : due) remove_after_last_close(device);
  }
}

nt_status pnp_manager::plug(const device_description& description) {
  action_claim claim(*this);
  if (description.instance_id.empty()) return status_invalid_parameter;
  // An instance id already in the tree can be plugged again only when its node is in the removed
  // state; otherwise plug refuses with status_device_busy.
  if (auto old = tree_->find(description.instance_id)) {
    std::lock_guard lock(old->objects_mutex());
    if (old->state != pnp_state::removed) return status_device_busy;
  }
  auto device = std::make_shared<device_object>(this);
  device->instance_id = description.instance_id;
  device->physical_device = description.physical_device;
  // Set-power calls at raised level are the inverse of power_pageable.
  device->raised_level_power = !description.power_pageable;
  ks_driver_object* driver = installed_driver(description.service);
  // Before its driver is installed a device is a present node that no
  // driver serves, its ids readable; the update binds and starts it.
  device_description recorded = description;
  // With no driver, the recorded service is cleared, so the tree and the Enum key's Service value
  // show none until install_driver sets it.
  if (driver == nullptr) {
    recorded.service.clear();
    set_state(device.get(), pnp_state::no_driver);
  }
  tree_->add(device, recorded);
  // Clears the interface registry's entries for this instance id before the new device can
  // register any.
  interfaces_->forget_device(description.instance_id);
  write_device_keys(recorded);
  // A device without a driver counts as plugged successfully.
  if (driver == nullptr) return status_success;
  return add_and_start(device, driver);
}

ks_driver_object* pnp_manager::installed_driver(std::string_view service) {
  if (service.empty()) return nullptr;
  // A loaded driver wins. Otherwise the library named by the service key's ImagePath is loaded,
  // and the driver is looked up again, so a library that loads but registers no driver object
  // still yields null.
  if (ks_driver_object* driver = drivers_->find(service)) return driver;
  const std::filesystem::path file = installed_driver_file(service);
  if (file.empty() || !nt_success(drivers_->load_library(service, file))) return nullptr;
  return drivers_->find(service);
}

nt_status pnp_manager::add_and_start(const std::shared_ptr<device_object>& device, ks_driver_object* driver) {
  // The descriptor and driver are set before Add, so the Add entry and everything after it can use
  // them.
  device->descriptor = driver->device_descriptor;
  device->driver = driver;
  set_state(device.get(), pnp_state::added);
  const ks_device_dispatch* dispatch = device->descriptor->dispatch;
  record_event(device.get(), pnp_event::add);
  if (dispatch->add != nullptr) {
    const nt_status status = dispatch->add(device.get());
    if (!nt_success(status)) {
      set_state(device.get(), pnp_state::failed);
      // A failed Add frees what the device allocated and leaves the node in the tree in the failed
      // state. Start is not attempted.
      device->bag.free_all();
      return status;
    }
  }

  // start_device has already run Remove and set the failed state when this fails.
  const nt_status status = start_device(device, true);
  if (!nt_success(status)) return status;
  record_event(device.get(), pnp_event::query_capabilities);
  ks_device_capabilities capabilities;
  // A missing or failing capabilities query is not an error. The device's capabilities just keep
  // their earlier value.
  if (dispatch->query_capabilities != nullptr && nt_success(dispatch->query_capabilities(device.get(), &capabilities)))
    device->capabilities = capabilities;
  return status_success;
}

std::uint32_t pnp_manager::install_driver(const std::string& instance_id, const std::string& service) {
  action_claim claim(*this);
  auto device = tree_->find(instance_id);
  if (!device) return status_no_such_device;
  {
    std::lock_guard lock(device->objects_mutex());
    // A removed or surprise-removed device is reported as absent, not busy.
    if (device->state == pnp_state::removed || device->state == pnp_state::surprise_removed)
      return status_no_such_device;
    // A device its driver already serves keeps running.
    if (device->state == pnp_state::started && device->driver != nullptr && device->driver->service_name == service)
      return status_success;
    // Only a device waiting in no_driver can be bound. Added, failed, stopped, or started with
    // another service is busy.
    if (device->state != pnp_state::no_driver) return status_device_busy;
  }
  ks_driver_object* driver = installed_driver(service);
  // If the service has no loadable driver, the device stays in no_driver and can be bound later.
  if (driver == nullptr) return status_object_name_not_found;
  // The tree's service is set first, so the rewritten Enum key's Service value names the new
  // driver.
  tree_->set_service(instance_id, service);
  write_device_keys(tree_->description(instance_id));
  return add_and_start(device, driver);
}

bool pnp_manager::device_waiting_for_driver(std::string_view instance_id) {
  auto device = tree_->find(instance_id);
  if (!device) return false;
  std::lock_guard lock(device->objects_mutex());
  return device->state == pnp_state::no_driver;
}

// Start and post-start; a device that fails to start is removed again, as
// Windows does. The class layer publishes its static filters at the first start.
nt_status pnp_manager::start_device(const std::shared_ptr<device_object>& device, bool first) {
  const ks_device_dispatch* dispatch = device->descriptor->dispatch;
  record_event(device.get(), pnp_event::start);
  // The device is in D0 before the Start entry runs.
  device->power_state = device_power_state::d0;
  std::vector<user::interface_change> held;
  // Interface changes made during the driver's start and the filter publishing go to held instead
  // of to watchers. The list that was active before is saved in outer.
  std::vector<user::interface_change>* const outer = std::exchange(held_interface_changes, &held);
  nt_status status = dispatch->start != nullptr ? dispatch->start(device.get()) : status_success;
  if (nt_success(status)) {
    const auto& statics = device->descriptor->filter_descriptors;
    // Static filters are published only on the first start. Restarts from rebalance pass false, so
    // the filters are not created twice.
    for (std::size_t i = 0; first && i < statics.size(); ++i) {
      ks_filter_factory* factory = nullptr;
      char reference[32];
      // The reference is "GLOBAL" plus the index padded to two digits, e.g. index 3 gives
      // "GLOBAL03". Indexes of 100 and up print three digits and still fit the 32 bytes.
      std::snprintf(reference, sizeof(reference), "GLOBAL%02u", static_cast<unsigned>(i));
      // A factory that cannot be created is skipped, and the start still succeeds.
      if (nt_success(ks_create_filter_factory(device.get(), statics[i], reference, &factory)))
        ks_filter_factory_set_device_classes_state(factory, true);
    }
    // Restored before telling and before post_start, so changes made from here on are not held.
    held_interface_changes = outer;
    set_state(device.get(), pnp_state::started);
    // Watchers hear of the held interfaces only after the state is started, so an interface they
    // are told of can be opened.
    interfaces_->tell(held, *worker_);
    record_event(device.get(), pnp_event::post_start);
    // A post_start failure takes the same removal path as a failed start, even though the
    // interfaces were already told.
    if (dispatch->post_start != nullptr) status = dispatch->post_start(device.get());
  }
  if (!nt_success(status)) {
    record_event(device.get(), pnp_event::remove);
    if (dispatch->remove != nullptr) dispatch->remove(device.get());
    // finish_removal disables links, frees what the driver and class layer hold, and marks the
    // device removed. Setting failed afterwards leaves the node in the tree as a failed device.
    finish_removal(device);
    set_state(device.get(), pnp_state::failed);
  }
  // A failed start's interface changes are never told.
  held_interface_changes = outer;
  return status;
}

// Frees what the driver and the class layer hold for the device; the device
// object itself lives on while a stale reference (a closing file) holds it.
void pnp_manager::finish_removal(const std::shared_ptr<device_object>& device) {
  // The factories are detached and marked deleted under the lock, so other threads see them gone.
  // Their links are then disabled and their allocations freed outside the device lock.
  std::vector<std::shared_ptr<factory_object>> factories;
  {
    std::lock_guard lock(device->objects_mutex());
    device->state = pnp_state::removed;
    factories.swap(device->factories);
    for (const auto& factory : factories) factory->deleted = true;
  }
  for (const auto& factory : factories) {
    for (const std::string& link : factory->links) set_interface_state(link, false);
    factory->bag.free_all();
  }
  device->bag.free_all();
  device->power_state = device_power_state::d3;
}

nt_status pnp_manager::surprise_remove(std::string_view instance_id) {
  action_claim claim(*this);
  auto device = tree_->find(instance_id);
  if (!device) return status_object_name_not_found;
  std::vector<std::shared_ptr<filter_object>> filters;
  std::vector<std::string> links;
  {
    std::lock_guard lock(device->objects_mutex());
    if (device->state == pnp_state::removed || device->state == pnp_state::surprise_removed)
      return status_object_name_not_found;
    // A failed or driverless node has no driver to notify, so it is only marked removed.
    if (device->state == pnp_state::failed || device->state == pnp_state::no_driver) {
      device->state = pnp_state::removed;
      return status_success;
    }
    // The surprise_removed state makes remove, install_driver and a second surprise_remove refuse
    // the device until its final removal.
    device->state = pnp_state::surprise_removed;
    // Filters are held weakly. Only those still alive are collected, and links are copied, so the
    // work below runs after the device lock is released.
    for (const auto& weak : device->filters)
      if (auto filter = weak.lock()) filters.push_back(filter);
    for (const auto& factory : device->factories)
      for (const std::string& link : factory->links) links.push_back(link);
  }
  for (const std::string& link : links) set_interface_state(link, false);
  // Frames queued on the device's pins will never be served.
  for (const auto& filter : filters) {
    // The filter's control lock is taken before each pin's queue lock.
    std::lock_guard control(filter->control);
    for (const auto& weak : filter->pins) {
      if (auto pin = weak.lock()) {
        std::lock_guard queue(pin->queue_mutex);
        pin->flush(status_device_removed);
      }
    }
  }
  record_event(device.get(), pnp_event::surprise_removal);
  const ks_device_dispatch* dispatch = device->descriptor->dispatch;
  if (dispatch->surprise_removal != nullptr) dispatch->surprise_removal(device.get());
  // With no open files, Remove runs now. Otherwise the last close reaches device_files_closed,
  // which runs it.
  if (open_files_of(device.get()) == 0) {
    record_event(device.get(), pnp_event::remove);
    if (dispatch->remove != nullptr) dispatch->remove(device.get());
    finish_removal(device);
  }
  return status_success;
}

// Called when the last file of a surprise-removed device closes: the
// operation under way (on any thread, this one included) removes it as it
// ends; without one, this thread does at once.
void pnp_manager::device_files_closed(device_object* raw) {
  // The shared reference keeps the device alive while it waits in removals_due_.
  std::shared_ptr<device_object> device = raw->shared_from_this();
  {
    std::lock_guard lock(action_mutex_);
    // The claim may be held by this very thread, for example when a close happens inside a driver
    // entry. Waiting on action_free_ would then never end, so the removal is queued for that
    // operation's end_action.
    if (acting_) {
      removals_due_.push_back(std::move(device));
      return;
    }
    // No claim is held, so it is taken directly without waiting. end_action below also drains
    // anything queued meanwhile and frees the claim.
    acting_ = true;
  }
  remove_after_last_close(device);
  end_action();
}

void pnp_manager::remove_after_last_close(const std::shared_ptr<device_object>& device) {
  {
    std::lock_guard lock(device->objects_mutex());
    // finish_removal sets the removed state, so a second call does nothing, and neither does a
    // call for a device whose files were opened again.
    if (device->state != pnp_state::surprise_removed || device->open_files != 0) return;
  }
  record_event(device.get(), pnp_event::remove);
  if (device->descriptor->dispatch->remove != nullptr) device->descriptor->dispatch->remove(device.get());
  finish_removal(device);
}

nt_status pnp_manager::remove(std::string_view instance_id) {
  action_claim claim(*this);
  auto device = tree_->find(instance_id);
  if (!device) return status_object_name_not_found;
  return remove_locked(device);
}

// Called only under a claim, by remove and uninstall_device. It takes no claim itself.
nt_status pnp_manager::remove_locked(const std::shared_ptr<device_object>& device) {
  {
    std::lock_guard lock(device->objects_mutex());
    if (device->state == pnp_state::removed || device->state == pnp_state::surprise_removed)
      return status_object_name_not_found;
    // No driver to ask: the node just goes.
    if (device->state == pnp_state::no_driver) {
      device->state = pnp_state::removed;
      return status_success;
    }
  }
  const ks_device_dispatch* dispatch = device->descriptor->dispatch;
  record_event(device.get(), pnp_event::query_remove);
  nt_status status = dispatch->query_remove != nullptr ? dispatch->query_remove(device.get()) : status_success;
  // Open files veto even after the driver agreed, and the driver then gets Cancel Remove as for
  // its own veto.
  if (nt_success(status) && open_files_of(device.get()) > 0) status = status_device_busy;
  if (!nt_success(status)) {
    record_event(device.get(), pnp_event::cancel_remove);
    if (dispatch->cancel_remove != nullptr) dispatch->cancel_remove(device.get());
    return status;
  }
  record_event(device.get(), pnp_event::remove);
  if (dispatch->remove != nullptr) dispatch->remove(device.get());
  // The node stays in the tree in the removed state, which lets plug reuse the instance id.
  finish_removal(device);
  return status_success;
}

std::uint32_t pnp_manager::uninstall_device(const std::string& instance_id) {
  action_claim claim(*this);
  auto device = tree_->find(instance_id);
  if (!device) return status_object_name_not_found;
  // A vetoed removal aborts the uninstall, leaving the tree node, interfaces and Enum key in
  // place.
  if (device_present(instance_id)) {
    const nt_status status = remove_locked(device);
    if (!nt_success(status)) return status;
  }
  // Once erased, the device can no longer be found by instance id.
  tree_->erase(device);
  interfaces_->forget_device(device->instance_id);
  delete_device_keys(device->instance_id);
  return status_success;
}

nt_status pnp_manager::rebalance(std::string_view instance_id) {
  action_claim claim(*this);
  auto device = tree_->find(instance_id);
  // Only a device that device_started reports can be rebalanced. Anything else is reported as an
  // invalid device state.
  if (!device || !device_started(instance_id)) return status_invalid_device_state;
  const ks_device_dispatch* dispatch = device->descriptor->dispatch;
  record_event(device.get(), pnp_event::query_stop);
  nt_status status = dispatch->query_stop != nullptr ? dispatch->query_stop(device.get()) : status_success;
  // Open files veto the stop just as they veto a removal.
  if (nt_success(status) && open_files_of(device.get()) > 0) status = status_device_busy;
  if (!nt_success(status)) {
    record_event(device.get(), pnp_event::cancel_stop);
    if (dispatch->cancel_stop != nullptr) dispatch->cancel_stop(device.get());
    return status;
  }
  // The state is stopped before the Stop entry runs.
  set_state(device.get(), pnp_state::stopped);
  record_event(device.get(), pnp_event::stop);
  if (dispatch->stop != nullptr) dispatch->stop(device.get());
  // The restart passes false, so static filters are not published again. A failed restart removes
  // the device and leaves it failed.
  return start_device(device, false);
}

nt_status pnp_manager::sleep() {
  action_claim claim(*this);
  auto started = tree_->started();
  // Every started device is queried before any device powers down. The first veto returns at once,
  // so no device is set to D3.
  for (const auto& device : started) {
    // The event is recorded even for a driver without the entry, and such a driver counts as
    // agreeing.
    record_event(device.get(), pnp_event::query_power);
    const ks_device_dispatch* dispatch = device->descriptor->dispatch;
    if (dispatch->query_power == nullptr) continue;
    // The driver is asked about D3 and is given its current power state.
    const nt_status status = dispatch->query_power(device.get(), device_power_state::d3, device->power_state);
    if (!nt_success(status)) return status;
  }
  for (const auto& device : started) set_power(device, device_power_state::d3);
  return status_success;
}

nt_status pnp_manager::wake() {
  action_claim claim(*this);
  // Waking asks no driver first. set_power skips devices that are already in D0.
  for (const auto& device : tree_->started()) set_power(device, device_power_state::d0);
  return status_success;
}

void pnp_manager::set_device_power(std::string_view instance_id, device_power_state state) {
  action_claim claim(*this);
  if (auto device = tree_->find(instance_id)) set_power(device, state);
}

void pnp_manager::set_power(const std::shared_ptr<device_object>& device, device_power_state state) {
  // A device that never got a driver has no descriptor and gets no power calls. set_device_power
  // can reach such nodes.
  if (device->descriptor == nullptr) return;
  const device_power_state from = device->power_state;
  // Setting the state a device already has records no event and calls nothing.
  if (from == state) return;
  record_event(device.get(), pnp_event::set_power);
  call_set_power(device.get(), state, from);
  // The new state is stored after call_set_power returns.
  device->power_state = state;
}

}  // namespace ks
