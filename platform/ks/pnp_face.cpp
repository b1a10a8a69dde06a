// The manager as later code calls it: construction and tear-down, the
// pump, and the calls that the parts answer.

#include <atomic>

#include "platform/kernel/deferred.h"
#include "platform/ks/device_tree.h"
#include "platform/ks/driver_loader.h"
#include "platform/ks/interface_registry.h"
#include "platform/ks/io_manager.h"
#include "platform/ks/ks_internal.h"
#include "platform/ks/pnp_manager.h"

namespace ks {

namespace {

// The most recently constructed manager; a destructor clears it only while it still names that
// manager.
std::atomic<pnp_manager*> current_manager{nullptr};

using platform::registry::reg_multi_sz;
using platform::registry::reg_sz;

// Registry string bytes: the characters plus one zero, so "ab" becomes 'a', 'b', 0.
std::vector<std::uint8_t> text_bytes(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// Registry multi-string bytes: each text zero-terminated, then a final zero. Example: {"a", "bc"}
// gives a 0 b c 0 0; an empty list gives a single 0.
std::vector<std::uint8_t> multi_text_bytes(const std::vector<std::string>& texts) {
  std::vector<std::uint8_t> bytes;
  for (const std::string& text : texts) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
  }
  bytes.push_back(0);
  return bytes;
}

}  // namespace

const char* pnp_event_name(pnp_event event) {
  static const char* const names[] = {"add",           "start",         "post_start",         "query_stop",
                                      "cancel_stop",   "stop",          "query_remove",       "cancel_remove",
                                      "remove",        "query_capabilities", "surprise_removal", "query_power",
                                      "set_power"};
  // Indexed by the event's integer value, so this list has to follow the order of the pnp_event
  // enumerators.
  return names[static_cast<int>(event)];
}

pnp_manager::pnp_manager(ks_worker::mode worker_mode)
    : worker_(std::make_unique<ks_worker>(worker_mode)),
      drivers_(std::make_unique<driver_loader>()),
      tree_(std::make_unique<device_tree>()),
      interfaces_(std::make_unique<interface_registry>()),
      io_(std::make_unique<io_manager>(*interfaces_, [this](device_object* device) { device_files_closed(device); })) {
  // The new manager becomes both the current one and the device port user mode reaches.
  current_manager.store(this);
  user::set_device_port(this);
}

pnp_manager::~pnp_manager() {
  // Files first (their close dispatch still reaches live drivers), then the
  // devices, then the drivers.
  io_->close_all();
  // Every device in the tree is surprise-removed before its driver is unloaded.
  for (const auto& device : tree_->all()) surprise_remove(device->instance_id);
  for (const std::string& service : drivers_->services()) unload_driver(service);
  // The worker goes after the drivers; jobs not yet started are dropped and a running one is
  // awaited.
  worker_.reset();
  if (user::current_device_port() == this) user::set_device_port(nullptr);
  pnp_manager* self = this;
  current_manager.compare_exchange_strong(self, nullptr);
}

pnp_manager* pnp_manager::current() { return current_manager.load(); }

// Worker jobs can queue kernel deferred work and kernel work can post jobs, so passes repeat until
// one runs nothing. Example: passes running 3, 1 and 0 jobs answer 4. In threaded mode the worker
// answers 0 and the kernel is not pumped, so one pass waits for the worker to go idle and answers
// 0.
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

// ---- Drivers ---------------------------------------------------------------------

std::string pnp_manager::service_key_path(std::string_view service) { return driver_loader::service_key_path(service); }

nt_status pnp_manager::load_driver(std::string_view service, ks_driver_entry entry) {
  return drivers_->load(service, entry);
}

nt_status pnp_manager::load_driver_library(std::string_view service, const std::filesystem::path& file) {
  return drivers_->load_library(service, file);
}

nt_status pnp_manager::unload_driver(std::string_view service) {
  // Under a claim, so no device of the driver is plugged meanwhile.
  action_claim claim(*this);
  // The loader refuses the unload while the tree still has a device of that driver.
  return drivers_->unload(service, [&](const ks_driver_object* driver) { return tree_->has_device_of(driver); });
}

ks_driver_object* pnp_manager::driver(std::string_view service) { return drivers_->find(service); }

// ---- The device tree ----------------------------------------------------------------

bool pnp_manager::device_started(std::string_view instance_id) {
  // An unknown instance id answers false; the state is read under the device's objects mutex.
  auto device = tree_->find(instance_id);
  if (!device) return false;
  std::lock_guard lock(device->objects_mutex());
  return device->state == pnp_state::started;
}

bool pnp_manager::device_present(std::string_view instance_id) {
  auto device = tree_->find(instance_id);
  if (!device) return false;
  std::lock_guard lock(device->objects_mutex());
  // Started and failed devices both count as present; only removal, planned or surprise, makes a
  // device absent.
  return device->state != pnp_state::removed && device->state != pnp_state::surprise_removed;
}

// A raw pointer into the tree's shared device; it holds no reference of its own.
ks_device* pnp_manager::device(std::string_view instance_id) { return tree_->find(instance_id).get(); }

std::vector<pnp_event> pnp_manager::events(std::string_view instance_id) { return tree_->events(instance_id); }

std::vector<device_power_state> pnp_manager::reported_power_states(std::string_view instance_id) {
  return tree_->power_reports(instance_id);
}

void pnp_manager::record_event(device_object* device, pnp_event event) { tree_->record_event(*device, event); }

void pnp_manager::record_power_report(device_object* device, device_power_state state) {
  tree_->record_power_report(*device, state);
}

// One record per device in the tree. The three state flags come from a single locked read, so they
// describe the same state.
std::vector<user::device_record> pnp_manager::devices() {
  std::vector<user::device_record> records;
  for (const auto& device : tree_->all()) {
    user::device_record record;
    record.instance_id = device->instance_id;
    record.dev_inst = tree_->dev_inst(device->instance_id);
    {
      std::lock_guard lock(device->objects_mutex());
      record.present = device->state != pnp_state::removed && device->state != pnp_state::surprise_removed;
      record.started = device->state == pnp_state::started;
      record.failed = device->state == pnp_state::failed;
    }
    record.hardware_key = ks_device_parameters_key(device.get());
    const device_description description = tree_->description(device->instance_id);
    auto add = [&](std::uint32_t property, std::uint32_t type, std::vector<std::uint8_t> data) {
      record.properties.push_back({property, type, std::move(data)});
    };
    // Description and service are always reported, even empty; the other properties only when they
    // have content.
    add(spdrp_devicedesc, reg_sz, text_bytes(description.device_description));
    if (!description.hardware_ids.empty()) add(spdrp_hardwareid, reg_multi_sz, multi_text_bytes(description.hardware_ids));
    if (!description.compatible_ids.empty())
      add(spdrp_compatibleids, reg_multi_sz, multi_text_bytes(description.compatible_ids));
    add(spdrp_service, reg_sz, text_bytes(description.service));
    if (!description.manufacturer.empty()) add(spdrp_mfg, reg_sz, text_bytes(description.manufacturer));
    if (!description.location.empty()) add(spdrp_location_information, reg_sz, text_bytes(description.location));
    // Interfaces are listed with the device's presence, taken from the state read above.
    record.interfaces = interfaces_->of_device(device->instance_id, record.present);
    records.push_back(std::move(record));
  }
  return records;
}

// ---- Device interfaces -----------------------------------------------------------------

std::string pnp_manager::register_interface(device_object* device, const std::shared_ptr<factory_object>& factory,
                                            const guid& category, std::string_view reference) {
  return interfaces_->register_interface(*device, factory, category, reference);
}

void pnp_manager::set_interface_state(const std::string& path, bool enabled) {
  std::vector<user::interface_change> changes = interfaces_->set_state(path, enabled);
  // While held_interface_changes is set, changes are collected there instead of being told to
  // watchers through the worker.
  if (held_interface_changes != nullptr)
    held_interface_changes->insert(held_interface_changes->end(), changes.begin(), changes.end());
  else
    interfaces_->tell(changes, *worker_);
}

std::string pnp_manager::interface_key(const std::string& path) { return interfaces_->key(path); }

std::uint64_t pnp_manager::watch_interfaces(user::interface_watcher watcher) {
  return interfaces_->watch(std::move(watcher));
}

void pnp_manager::unwatch_interfaces(std::uint64_t id) { interfaces_->unwatch(id); }

// ---- The I/O path -----------------------------------------------------------------------

std::uint32_t pnp_manager::open(std::uint32_t process_id, const std::string& path, user::kernel_file* file) {
  // The I/O calls below pass straight to the I/O manager and answer its status.
  return io_->open(process_id, path, file);
}

std::uint32_t pnp_manager::open_pin(std::uint32_t process_id, user::kernel_file filter,
                                    const std::vector<std::uint8_t>& create, user::kernel_file* pin) {
  return io_->open_pin(process_id, filter, create, pin);
}

std::uint32_t pnp_manager::io_control(user::kernel_file file, std::uint32_t code,
                                      const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output,
                                      std::uint32_t* information) {
  return io_->io_control(file, code, input, output, information);
}

std::uint32_t pnp_manager::submit_frame(user::kernel_file pin, std::uint32_t code,
                                        const std::vector<std::uint8_t>& header,
                                        const std::vector<std::uint8_t>& data, std::uint64_t* token) {
  return io_->submit_frame(pin, code, header, data, token);
}

std::uint32_t pnp_manager::collect_frame(user::kernel_file pin, std::uint64_t token,
                                         std::vector<std::uint8_t>& header, std::vector<std::uint8_t>& data) {
  return io_->collect_frame(pin, token, header, data);
}

std::uint32_t pnp_manager::close(user::kernel_file file) { return io_->close(file); }

void pnp_manager::close_process(std::uint32_t process_id) { io_->close_process(process_id); }

std::size_t pnp_manager::open_file_count() { return io_->open_file_count(); }

}  // namespace ks
