/*
 * Tracks device interfaces as entries holding a lower-cased symbolic link, category, reference,
 * owning instance id, registry key and a weak link to the filter factory. Registration builds the
 * link and key from the instance id and category, creates the key, and adds or repoints an entry.
 * set_state flips the enabled flag and returns change records, which tell later posts to each
 * watcher on a worker. Lookups match links without regard to case, and watchers sit under their
 * own mutex, apart from the entries.
 */
#include "platform/ks/interface_registry.h"

#include "platform/ks/ks_internal.h"
#include "platform/ks/pnp_registry.h"
#include "platform/ks/pnp_tables.h"

namespace ks {

namespace {

// Backslashes in the instance id become '#' so the id fits in one path segment, e.g.
// ROOT\MEDIA\0000 becomes ROOT#MEDIA#0000.
std::string instance_path_part(const std::string& instance_id) {
  std::string part = instance_id;
  for (char& c : part)
    if (c == '\\') c = '#';
  return part;
}

}  // namespace

std::string interface_registry::register_interface(const device_object& device,
                                                   const std::shared_ptr<factory_object>& factory,
                                                   const guid& category, std::string_view reference) {
  const std::string category_text = guid_to_text(category);
  const std::string instance_part = instance_path_part(device.instance_id);
  // For that instance, reference Filter and category text T, the link is
  // \\?\root#media#0000#t\filter in lower case, while the registry key below keeps the original
  // case.
  const std::string path =
      lower_text("\\\\?\\" + instance_part + "#" + category_text + "\\" + std::string(reference));
  const std::string key = "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\DeviceClasses\\" + category_text +
                          "\\##?#" + instance_part + "#" + category_text + "\\#" + std::string(reference) +
                          "\\Device Parameters";
  // The key is created before the lock is taken, even when the link already exists.
  create_interface_key(key);
  std::lock_guard lock(mutex_);
  for (const auto& entry : interfaces_) {
    // A second registration keeps the entry's other fields, only swaps the factory and disables
    // it, so the link refuses opens until set_state enables it again.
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
  entry->instance_id = device.instance_id;
  entry->registry_key = key;
  entry->factory = factory;
  interfaces_.push_back(entry);
  return path;
}

std::vector<user::interface_change> interface_registry::set_state(const std::string& path, bool enabled) {
  std::vector<user::interface_change> changes;
  std::lock_guard lock(mutex_);
  for (const auto& entry : interfaces_) {
    // Entries already in the requested state yield no change record, so enabling an enabled link
    // returns an empty list and tell then posts nothing.
    if (!equal_ignoring_case(entry->path, path) || entry->enabled == enabled) continue;
    entry->enabled = enabled;
    changes.push_back({enabled, entry->category, entry->path});
  }
  return changes;
}

void interface_registry::tell(const std::vector<user::interface_change>& changes, ks_worker& notices) {
  if (changes.empty()) return;
  std::vector<std::shared_ptr<user::interface_watcher>> watchers;
  {
    std::lock_guard lock(watchers_mutex_);
    // Watchers are copied out under their lock so the posted calls run without it; a watcher
    // removed after this still receives the changes already posted.
    for (const auto& [id, watcher] : watchers_) watchers.push_back(watcher);
  }
  for (const auto& change : changes)
    for (const auto& watcher : watchers) notices.post([watcher, change] { (*watcher)(change); });
}

std::string interface_registry::key(const std::string& path) const {
  std::lock_guard lock(mutex_);
  for (const auto& entry : interfaces_)
    if (equal_ignoring_case(entry->path, path)) return entry->registry_key;
  return {};
}

std::shared_ptr<factory_object> interface_registry::enabled_factory(const std::string& path) const {
  std::lock_guard lock(mutex_);
  for (const auto& entry : interfaces_)
    if (entry->enabled && equal_ignoring_case(entry->path, path)) return entry->factory.lock();
  return nullptr;
}

void interface_registry::forget_device(std::string_view instance_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(interfaces_, [&](const auto& i) { return equal_ignoring_case(i->instance_id, instance_id); });
}

std::vector<user::interface_record> interface_registry::of_device(std::string_view instance_id, bool present) const {
  std::vector<user::interface_record> records;
  std::lock_guard lock(mutex_);
  for (const auto& entry : interfaces_) {
    if (!equal_ignoring_case(entry->instance_id, instance_id)) continue;
    // A link is reported enabled only when it is enabled and the caller says the device is
    // present.
    records.push_back({entry->category, entry->path, entry->reference, entry->enabled && present, entry->registry_key});
  }
  return records;
}

std::uint64_t interface_registry::watch(user::interface_watcher watcher) {
  std::lock_guard lock(watchers_mutex_);
  // Ids start at 1 and only grow, so an id is not handed out twice.
  const std::uint64_t id = next_watcher_++;
  watchers_.emplace(id, std::make_shared<user::interface_watcher>(std::move(watcher)));
  return id;
}

void interface_registry::unwatch(std::uint64_t id) {
  std::lock_guard lock(watchers_mutex_);
  watchers_.erase(id);
}

}  // namespace ks
