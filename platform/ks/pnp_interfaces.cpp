// Device interfaces of the Plug and Play manager: registration, enabling
// with arrival and removal notices, and the device tree as user mode lists it.

#include "platform/ks/ks_internal.h"
#include "platform/ks/pnp_manager.h"
#include "platform/ks/pnp_registry.h"
#include "platform/ks/pnp_tables.h"

namespace ks {

namespace {

using platform::registry::reg_multi_sz;
using platform::registry::reg_sz;

// Turns every backslash of an instance id into '#', so "ROOT\X\0000" becomes "ROOT#X#0000" and
// fits in one path component.
std::string instance_path_part(const std::string& instance_id) {
  std::string part = instance_id;
  for (char& c : part)
    if (c == '\\') c = '#';
  return part;
}

// Registry string bytes: the characters plus one terminating zero.
std::vector<std::uint8_t> text_bytes(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// Registry multi-string bytes: each text zero-terminated, then one final zero; an empty list gives
// a single zero.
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

// ---- Device interfaces ----------------------------------------------------------

std::string pnp_manager::register_interface(device_object* device, const std::shared_ptr<factory_object>& factory,
                                            const guid& category, std::string_view reference) {
  const std::string category_text = guid_to_text(category);
  const std::string instance_part = instance_path_part(device->instance_id);
  // The path is lower-cased as a whole, so an instance "ROOT\X\0000" with reference "global" gives
  // "\\?\root#x#0000#{...}\global"; the registry key keeps the original case.
  const std::string path =
      lower_text("\\\\?\\" + instance_part + "#" + category_text + "\\" + std::string(reference));
  const std::string key = "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\DeviceClasses\\" + category_text +
                          "\\##?#" + instance_part + "#" + category_text + "\\#" + std::string(reference) +
                          "\\Device Parameters";
  // The key is created on every call, re-registration included, before the table lock is taken.
  create_interface_key(key);
  std::lock_guard lock(tables_mutex_);
  for (const auto& entry : interfaces_) {
    // A path already registered, ignoring case, keeps its entry but takes the new factory and is
    // disabled until enabled again.
    if (equal_ignoring_case(entry->path, path)) {
      entry->factory = factory;
      entry->enabled = false;
      return path;
    }
  }
  auto entry = std::make_shared<interface_entry>();
  entry->path = path;
  entry->category = category;
  entry->reference = std::string(reference);
  entry->instance_id = device->instance_id;
  entry->registry_key = key;
  entry->factory = factory;
  interfaces_.push_back(entry);
  return path;
}

void pnp_manager::set_interface_state(const std::string& path, bool enabled) {
  std::vector<user::interface_change> changes;
  {
    std::lock_guard lock(tables_mutex_);
    for (const auto& entry : interfaces_) {
      // Only entries whose state really changes produce a change, so enabling an enabled interface
      // sends no notice.
      if (!equal_ignoring_case(entry->path, path) || entry->enabled == enabled) continue;
      entry->enabled = enabled;
      changes.push_back({enabled, entry->category, entry->path});
    }
  }
  if (changes.empty()) return;
  std::vector<std::shared_ptr<user::interface_watcher>> watchers;
  {
    std::lock_guard lock(watchers_mutex_);
    // Watchers are copied as shared references, so one unwatched after its notices are posted
    // still receives them, and the watcher lock is not held while posting.
    for (const auto& [id, watcher] : watchers_) watchers.push_back(watcher);
  }
  // Delivered later on the worker, as Windows posts its notices: a watcher
  // never runs inside the driver callback that changed the interface.
  for (const auto& change : changes)
    for (const auto& watcher : watchers) worker_->post([watcher, change] { (*watcher)(change); });
}

std::uint64_t pnp_manager::watch_interfaces(user::interface_watcher watcher) {
  std::lock_guard lock(watchers_mutex_);
  // Ids only increase, so a removed id is never handed out again.
  const std::uint64_t id = next_watcher_++;
  watchers_.emplace(id, std::make_shared<user::interface_watcher>(std::move(watcher)));
  return id;
}

void pnp_manager::unwatch_interfaces(std::uint64_t id) {
  std::lock_guard lock(watchers_mutex_);
  watchers_.erase(id);
}

std::string pnp_manager::interface_key(const std::string& path) {
  std::lock_guard lock(tables_mutex_);
  for (const auto& entry : interfaces_)
    if (equal_ignoring_case(entry->path, path)) return entry->registry_key;
  // An unknown path answers an empty key.
  return {};
}

std::vector<user::device_record> pnp_manager::devices() {
  std::vector<std::shared_ptr<device_object>> all;
  std::vector<std::shared_ptr<interface_entry>> interfaces;
  std::map<std::string, device_description, std::less<>> descriptions;
  {
    std::lock_guard lock(tables_mutex_);
    // The tables are copied under the lock, so the loop works on a snapshot while devices come and
    // go.
    all = devices_;
    interfaces = interfaces_;
    descriptions = descriptions_;
  }
  std::vector<user::device_record> records;
  for (const auto& device : all) {
    user::device_record record;
    record.instance_id = device->instance_id;
    {
      std::lock_guard lock(tables_mutex_);
      // Device numbers are keyed by the lower-cased instance id.
      auto number = dev_insts_.find(lower_text(device->instance_id));
      if (number != dev_insts_.end()) record.dev_inst = number->second;
    }
    {
      std::lock_guard lock(device->objects_mutex());
      record.present = device->state != pnp_state::removed && device->state != pnp_state::surprise_removed;
      record.started = device->state == pnp_state::started;
      record.failed = device->state == pnp_state::failed;
    }
    record.hardware_key = ks_device_parameters_key(device.get());
    // A device with no description gets a default one in the copy, so its description and service
    // are reported as empty strings.
    const device_description& description = descriptions[device->instance_id];
    auto add = [&](std::uint32_t property, std::uint32_t type, std::vector<std::uint8_t> data) {
      record.properties.push_back({property, type, std::move(data)});
    };
    add(spdrp_devicedesc, reg_sz, text_bytes(description.device_description));
    if (!description.hardware_ids.empty()) add(spdrp_hardwareid, reg_multi_sz, multi_text_bytes(description.hardware_ids));
    if (!description.compatible_ids.empty())
      add(spdrp_compatibleids, reg_multi_sz, multi_text_bytes(description.compatible_ids));
    add(spdrp_service, reg_sz, text_bytes(description.service));
    if (!description.manufacturer.empty()) add(spdrp_mfg, reg_sz, text_bytes(description.manufacturer));
    if (!description.location.empty()) add(spdrp_location_information, reg_sz, text_bytes(description.location));
    for (const auto& entry : interfaces) {
      if (!equal_ignoring_case(entry->instance_id, device->instance_id)) continue;
      std::lock_guard lock(tables_mutex_);
      // An interface is reported enabled only when it is enabled and its device is present.
      record.interfaces.push_back({entry->category, entry->path, entry->reference, entry->enabled && record.present,
                                   entry->registry_key});
    }
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace ks
