// Drivers, the device tree and the Plug and Play and power orders.

#include "platform/ks/pnp_manager.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>

#include "platform/ks/ks_internal.h"
#include "platform/kernel/deferred.h"
#include "platform/ks/pnp_registry.h"
#include "platform/ks/pnp_tables.h"
#include <cstdio>

namespace ks {

namespace {
std::atomic<pnp_manager*> current_manager{nullptr};
}

const char* pnp_event_name(pnp_event event) {
  static const char* const names[] = {"add",           "start",         "post_start",         "query_stop",
                                      "cancel_stop",   "stop",          "query_remove",       "cancel_remove",
                                      "remove",        "query_capabilities", "surprise_removal", "query_power",
                                      "set_power"};
  return names[static_cast<int>(event)];
}

pnp_manager::pnp_manager(ks_worker::mode worker_mode) : worker_(std::make_unique<ks_worker>(worker_mode)) {
  current_manager.store(this);
  user::set_device_port(this);
}

pnp_manager::~pnp_manager() {
  // Files first (their close dispatch still reaches live drivers), then the
  // devices, then the drivers.
  std::vector<user::kernel_file> open_files;
  {
    std::lock_guard lock(tables_mutex_);
    for (const auto& [id, entry] : files_) open_files.push_back(id);
  }
  for (user::kernel_file file : open_files) close(file);
  std::vector<std::string> present;
  {
    std::lock_guard lock(tables_mutex_);
    for (const auto& device : devices_) present.push_back(device->instance_id);
  }
  for (const std::string& id : present) surprise_remove(id);
  std::vector<std::string> services;
  for (const auto& [name, driver] : drivers_) services.push_back(name);
  for (const std::string& name : services) unload_driver(name);
  worker_.reset();
  if (user::current_device_port() == this) user::set_device_port(nullptr);
  pnp_manager* self = this;
  current_manager.compare_exchange_strong(self, nullptr);
}

pnp_manager* pnp_manager::current() { return current_manager.load(); }

std::size_t pnp_manager::run_pending() {
  std::size_t total = 0;
  for (;;) {
    std::size_t ran = worker_->run_pending();
    if (platform::kernel::current_deferred_execution() == platform::kernel::deferred_execution::pump)
      ran += platform::kernel::pump();
    total += ran;
    if (ran == 0) return total;
  }
}

// ---- Drivers -------------------------------------------------------------------

std::string pnp_manager::service_key_path(std::string_view service) {
  return "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + std::string(service);
}

nt_status pnp_manager::load_driver(std::string_view service, ks_driver_entry entry) {
  std::lock_guard pnp(pnp_mutex_);
  if (entry == nullptr || service.empty()) return status_invalid_parameter;
  if (drivers_.count(service) != 0) return status_device_busy;
  auto driver = std::make_unique<ks_driver_object>();
  driver->service_name = std::string(service);
  const nt_status status = entry(driver.get(), service_key_path(service));
  if (!nt_success(status) || driver->device_descriptor == nullptr) {
    if (driver->unload != nullptr) driver->unload(driver.get());
    return nt_success(status) ? status_unsuccessful : status;
  }
  drivers_.emplace(std::string(service), std::move(driver));
  return status_success;
}

nt_status pnp_manager::load_driver_library(std::string_view service, const std::filesystem::path& file) {
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return status_object_name_not_found;
  auto entry = reinterpret_cast<ks_driver_entry>(dlsym(library, "driver_entry"));
  if (entry == nullptr) {
    dlclose(library);
    return status_invalid_parameter;
  }
  const nt_status status = load_driver(service, entry);
  if (!nt_success(status)) {
    dlclose(library);
    return status;
  }
  std::lock_guard pnp(pnp_mutex_);
  drivers_.find(service)->second->library = library;
  return status_success;
}

nt_status pnp_manager::unload_driver(std::string_view service) {
  std::lock_guard pnp(pnp_mutex_);
  auto found = drivers_.find(service);
  if (found == drivers_.end()) return status_object_name_not_found;
  {
    std::lock_guard lock(tables_mutex_);
    for (const auto& device : devices_)
      if (device->driver == found->second.get() && device->state != pnp_state::removed) return status_device_busy;
  }
  std::unique_ptr<ks_driver_object> driver = std::move(found->second);
  drivers_.erase(found);
  if (driver->unload != nullptr) driver->unload(driver.get());
  if (driver->library != nullptr) dlclose(driver->library);
  return status_success;
}

ks_driver_object* pnp_manager::driver(std::string_view service) {
  std::lock_guard pnp(pnp_mutex_);
  auto found = drivers_.find(service);
  return found == drivers_.end() ? nullptr : found->second.get();
}

// ---- Device tree -------------------------------------------------------------------

std::shared_ptr<device_object> pnp_manager::find_device(std::string_view instance_id) {
  std::lock_guard lock(tables_mutex_);
  for (const auto& device : devices_)
    if (equal_ignoring_case(device->instance_id, instance_id)) return device;
  return nullptr;
}

void pnp_manager::record_event(device_object* device, pnp_event event) {
  std::lock_guard lock(tables_mutex_);
  event_log_[device->instance_id].push_back(event);
}

void pnp_manager::record_power_report(device_object* device, device_power_state state) {
  std::lock_guard lock(tables_mutex_);
  power_log_[device->instance_id].push_back(state);
}

std::vector<pnp_event> pnp_manager::events(std::string_view instance_id) {
  std::lock_guard lock(tables_mutex_);
  auto found = event_log_.find(std::string(instance_id));
  return found == event_log_.end() ? std::vector<pnp_event>{} : found->second;
}

std::vector<device_power_state> pnp_manager::reported_power_states(std::string_view instance_id) {
  std::lock_guard lock(tables_mutex_);
  auto found = power_log_.find(std::string(instance_id));
  return found == power_log_.end() ? std::vector<device_power_state>{} : found->second;
}

bool pnp_manager::device_started(std::string_view instance_id) {
  auto device = find_device(instance_id);
  if (!device) return false;
  std::lock_guard lock(device->objects_mutex());
  return device->state == pnp_state::started;
}

bool pnp_manager::device_present(std::string_view instance_id) {
  auto device = find_device(instance_id);
  if (!device) return false;
  std::lock_guard lock(device->objects_mutex());
  return device->state != pnp_state::removed && device->state != pnp_state::surprise_removed;
}

ks_device* pnp_manager::device(std::string_view instance_id) {
  auto device = find_device(instance_id);
  return device ? device.get() : nullptr;
}

namespace {

void set_state(device_object* device, pnp_state state) {
  std::lock_guard lock(device->objects_mutex());
  device->state = state;
}

int open_files_of(device_object* device) {
  std::lock_guard lock(device->objects_mutex());
  return device->open_files;
}

}  // namespace

nt_status pnp_manager::plug(const device_description& description) {
  std::lock_guard pnp(pnp_mutex_);
  if (description.instance_id.empty()) return status_invalid_parameter;
  if (auto old = find_device(description.instance_id)) {
    std::lock_guard lock(old->objects_mutex());
    if (old->state != pnp_state::removed) return status_device_busy;
  }
  auto found = drivers_.find(description.service);
  if (found == drivers_.end()) return status_object_name_not_found;
  ks_driver_object* driver = found->second.get();

  auto device = std::make_shared<device_object>(this);
  device->descriptor = driver->device_descriptor;
  device->driver = driver;
  device->instance_id = description.instance_id;
  device->physical_device = description.physical_device;
  device->raised_level_power = !description.power_pageable;
  {
    std::lock_guard lock(tables_mutex_);
    std::erase_if(devices_, [&](const auto& d) { return equal_ignoring_case(d->instance_id, description.instance_id); });
    std::erase_if(interfaces_, [&](const auto& i) { return equal_ignoring_case(i->instance_id, description.instance_id); });
    devices_.push_back(device);
    descriptions_[description.instance_id] = description;
    event_log_.erase(description.instance_id);
    power_log_.erase(description.instance_id);
  }

  write_device_keys(description);

  const ks_device_dispatch* dispatch = device->descriptor->dispatch;
  record_event(device.get(), pnp_event::add);
  if (dispatch->add != nullptr) {
    const nt_status status = dispatch->add(device.get());
    if (!nt_success(status)) {
      set_state(device.get(), pnp_state::failed);
      device->bag.free_all();
      return status;
    }
  }

  const nt_status status = start_device(device, true);
  if (!nt_success(status)) return status;
  record_event(device.get(), pnp_event::query_capabilities);
  ks_device_capabilities capabilities;
  if (dispatch->query_capabilities != nullptr && nt_success(dispatch->query_capabilities(device.get(), &capabilities)))
    device->capabilities = capabilities;
  return status_success;
}

// Start and post-start; a device that fails to start is removed again, as
// Windows does. The class layer publishes its static filters at the first start.
nt_status pnp_manager::start_device(const std::shared_ptr<device_object>& device, bool first) {
  const ks_device_dispatch* dispatch = device->descriptor->dispatch;
  record_event(device.get(), pnp_event::start);
  device->power_state = device_power_state::d0;
  nt_status status = dispatch->start != nullptr ? dispatch->start(device.get()) : status_success;
  if (nt_success(status)) {
    const auto& statics = device->descriptor->filter_descriptors;
    for (std::size_t i = 0; first && i < statics.size(); ++i) {
      ks_filter_factory* factory = nullptr;
      char reference[32];
      std::snprintf(reference, sizeof(reference), "GLOBAL%02u", static_cast<unsigned>(i));
      if (nt_success(ks_create_filter_factory(device.get(), statics[i], reference, &factory)))
        ks_filter_factory_set_device_classes_state(factory, true);
    }
    set_state(device.get(), pnp_state::started);
    record_event(device.get(), pnp_event::post_start);
    if (dispatch->post_start != nullptr) status = dispatch->post_start(device.get());
  }
  if (!nt_success(status)) {
    record_event(device.get(), pnp_event::remove);
    if (dispatch->remove != nullptr) dispatch->remove(device.get());
    finish_removal(device);
    set_state(device.get(), pnp_state::failed);
  }
  return status;
}

// Frees what the driver and the class layer hold for the device; the device
// object itself lives on while a stale reference (a closing file) holds it.
void pnp_manager::finish_removal(const std::shared_ptr<device_object>& device) {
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
  std::lock_guard pnp(pnp_mutex_);
  auto device = find_device(instance_id);
  if (!device) return status_object_name_not_found;
  std::vector<std::shared_ptr<filter_object>> filters;
  std::vector<std::string> links;
  {
    std::lock_guard lock(device->objects_mutex());
    if (device->state == pnp_state::removed || device->state == pnp_state::surprise_removed)
      return status_object_name_not_found;
    if (device->state == pnp_state::failed) {
      device->state = pnp_state::removed;
      return status_success;
    }
    device->state = pnp_state::surprise_removed;
    for (const auto& weak : device->filters)
      if (auto filter = weak.lock()) filters.push_back(filter);
    for (const auto& factory : device->factories)
      for (const std::string& link : factory->links) links.push_back(link);
  }
  for (const std::string& link : links) set_interface_state(link, false);
  // Frames queued on the device's pins will never be served.
  for (const auto& filter : filters) {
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
  if (open_files_of(device.get()) == 0) {
    record_event(device.get(), pnp_event::remove);
    if (dispatch->remove != nullptr) dispatch->remove(device.get());
    finish_removal(device);
  }
  return status_success;
}

// Called when the last file of a surprise-removed device closes.
void pnp_manager::device_files_closed(device_object* raw) {
  std::lock_guard pnp(pnp_mutex_);
  std::shared_ptr<device_object> device = raw->shared_from_this();
  {
    std::lock_guard lock(device->objects_mutex());
    if (device->state != pnp_state::surprise_removed || device->open_files != 0) return;
  }
  record_event(device.get(), pnp_event::remove);
  if (device->descriptor->dispatch->remove != nullptr) device->descriptor->dispatch->remove(device.get());
  finish_removal(device);
}

nt_status pnp_manager::remove(std::string_view instance_id) {
  std::lock_guard pnp(pnp_mutex_);
  auto device = find_device(instance_id);
  if (!device) return status_object_name_not_found;
  {
    std::lock_guard lock(device->objects_mutex());
    if (device->state == pnp_state::removed || device->state == pnp_state::surprise_removed)
      return status_object_name_not_found;
  }
  const ks_device_dispatch* dispatch = device->descriptor->dispatch;
  record_event(device.get(), pnp_event::query_remove);
  nt_status status = dispatch->query_remove != nullptr ? dispatch->query_remove(device.get()) : status_success;
  if (nt_success(status) && open_files_of(device.get()) > 0) status = status_device_busy;
  if (!nt_success(status)) {
    record_event(device.get(), pnp_event::cancel_remove);
    if (dispatch->cancel_remove != nullptr) dispatch->cancel_remove(device.get());
    return status;
  }
  record_event(device.get(), pnp_event::remove);
  if (dispatch->remove != nullptr) dispatch->remove(device.get());
  finish_removal(device);
  return status_success;
}

nt_status pnp_manager::rebalance(std::string_view instance_id) {
  std::lock_guard pnp(pnp_mutex_);
  auto device = find_device(instance_id);
  if (!device || !device_started(instance_id)) return status_invalid_device_state;
  const ks_device_dispatch* dispatch = device->descriptor->dispatch;
  record_event(device.get(), pnp_event::query_stop);
  nt_status status = dispatch->query_stop != nullptr ? dispatch->query_stop(device.get()) : status_success;
  if (nt_success(status) && open_files_of(device.get()) > 0) status = status_device_busy;
  if (!nt_success(status)) {
    record_event(device.get(), pnp_event::cancel_stop);
    if (dispatch->cancel_stop != nullptr) dispatch->cancel_stop(device.get());
    return status;
  }
  set_state(device.get(), pnp_state::stopped);
  record_event(device.get(), pnp_event::stop);
  if (dispatch->stop != nullptr) dispatch->stop(device.get());
  return start_device(device, false);
}

std::vector<std::shared_ptr<device_object>> pnp_manager::started_devices() {
  std::vector<std::shared_ptr<device_object>> all;
  {
    std::lock_guard lock(tables_mutex_);
    all = devices_;
  }
  std::vector<std::shared_ptr<device_object>> started;
  for (const auto& device : all) {
    std::lock_guard state(device->objects_mutex());
    if (device->state == pnp_state::started) started.push_back(device);
  }
  return started;
}

nt_status pnp_manager::sleep() {
  std::lock_guard pnp(pnp_mutex_);
  auto started = started_devices();
  for (const auto& device : started) {
    record_event(device.get(), pnp_event::query_power);
    const ks_device_dispatch* dispatch = device->descriptor->dispatch;
    if (dispatch->query_power == nullptr) continue;
    const nt_status status = dispatch->query_power(device.get(), device_power_state::d3, device->power_state);
    if (!nt_success(status)) return status;
  }
  for (const auto& device : started) set_power(device, device_power_state::d3);
  return status_success;
}

nt_status pnp_manager::wake() {
  std::lock_guard pnp(pnp_mutex_);
  for (const auto& device : started_devices()) set_power(device, device_power_state::d0);
  return status_success;
}

void pnp_manager::set_device_power(std::string_view instance_id, device_power_state state) {
  std::lock_guard pnp(pnp_mutex_);
  if (auto device = find_device(instance_id)) set_power(device, state);
}

void pnp_manager::set_power(const std::shared_ptr<device_object>& device, device_power_state state) {
  const device_power_state from = device->power_state;
  if (from == state) return;
  record_event(device.get(), pnp_event::set_power);
  call_set_power(device.get(), state, from);
  device->power_state = state;
}

}  // namespace ks
