/*
 * Implements key and value operations over the cached tree. Each operation resolves a handle to a
 * key_ref: a path of folded names, plus the serial and normalized access rights captured when the
 * key was opened. It then walks the tree from the root by that path. Reads go through
 * read_registry and changes through change_registry, so every operation runs on a tree checked
 * against the file and is saved only when it set changed. Predefined handles map to fixed paths
 * with no handle-table entry; other handles are registry_key_object entries of the current
 * process.
 */
#include "platform/registry/registry_store.h"

#include <memory>
#include <optional>
#include <vector>

#include "platform/core/process.h"
#include "platform/registry/registry_cache.h"
#include "platform/registry/registry_text.h"

namespace platform::registry {
namespace {

using key_path = std::vector<std::u16string>;  // folded names below "\Registry"

// When check_serial is set, resolve compares serial with the key found at path, so a key recreated
// at the same path under a different serial answers key_deleted to old handles.
struct key_ref {
  key_path path;
  std::uint64_t serial = 0;
  bool check_serial = false;  // predefined keys are found by path alone
  std::uint32_t access = key_all_access;
};

// Maps generic rights onto key rights and drops bits outside key_all_access. For example,
// generic_read alone yields key_read.
std::uint32_t normalized_access(std::uint32_t access) {
  std::uint32_t rights = access & key_all_access;
  if (access & (generic_read | generic_execute)) rights |= key_read;
  if (access & generic_write) rights |= key_write;
  if (access & (generic_all | maximum_allowed)) rights |= key_all_access;
  return rights;
}

// The literals are written already folded. The classes root is machine\software\classes, the same
// key add_predefined_keys makes.
std::optional<key_path> predefined_path(key_handle handle) {
  const std::u16string machine = fold_name(machine_hive_name);
  const std::u16string user = fold_name(user_hive_name);
  switch (handle) {
    case root_key: return key_path{};
    case classes_root_key: return key_path{machine, u"software", u"classes"};
    case current_user_key: return key_path{user, fold_name(current_user_name)};
    case local_machine_key: return key_path{machine};
    case users_key: return key_path{user};
    default: return std::nullopt;
  }
}

// A key handle is an object in the calling simulated process's handle
// table: it closes with that process and means nothing in another one.
class registry_key_object final : public handle_object {
 public:
  explicit registry_key_object(key_ref ref) : ref(std::move(ref)) {}
  const key_ref ref;
};

result add_handle(key_ref ref, key_handle& opened) {
  opened = current_process().handles().insert(std::make_shared<registry_key_object>(std::move(ref)));
  // The handle table answers null_handle when it cannot insert, which becomes
  // insufficient_resources.
  return opened == null_handle ? result::insufficient_resources : result::ok;
}

std::optional<key_ref> find_handle(key_handle handle) {
  // Predefined handles are checked first, so they never reach the handle table. They get a default
  // key_ref with full access and no serial check.
  if (auto path = predefined_path(handle)) return key_ref{std::move(*path)};
  if (auto key = current_process().handles().get_as<registry_key_object>(handle)) return key->ref;
  return std::nullopt;
}

// Expects folded names, since subkeys are looked up and erased by folded name. Any missing step
// yields null.
registry_key* walk(registry_key& from, const key_path& folded_path) {
  registry_key* key = &from;
  for (const auto& name : folded_path) {
    const auto found = key->subkeys.find(name);
    if (found == key->subkeys.end()) return nullptr;
    key = found->second.get();
  }
  return key;
}

// A key reached through a handle inside one loaded tree.
struct opened_key {
  registry_key* key = nullptr;
  key_ref ref;
};

result resolve(registry_tree& tree, key_handle handle, opened_key& out) {
  auto ref = find_handle(handle);
  if (!ref) return result::invalid_handle;
  out.key = walk(tree.root, ref->path);
  // A path that no longer exists is reported as key_deleted rather than not_found, since the
  // handle itself was valid.
  if (out.key == nullptr || (ref->check_serial && out.key->serial != ref->serial)) return result::key_deleted;
  out.ref = std::move(*ref);
  return result::ok;
}

result require(const opened_key& key, std::uint32_t right) {
  // Every bit of right must be held, not just one of them.
  return (key.ref.access & right) == right ? result::ok : result::access_denied;
}

result split(std::u16string_view path, key_path& components) {
  return split_key_path(path, components) ? result::ok : result::invalid_name;
}

// Runs operation on the key of a handle that holds the right.
template <typename Operation>
result read_key(key_handle key, std::uint32_t right, Operation&& operation) {
  // The tree is valid only inside the callback, so operation must copy out what it returns, as
  // query_value does with the value.
  return read_registry([&](registry_tree& tree) {
    opened_key target;
    if (auto r = resolve(tree, key, target); r != result::ok) return r;
    if (auto r = require(target, right); r != result::ok) return r;
    return operation(*target.key);
  });
}

template <typename Operation>
result change_key(key_handle key, std::uint32_t right, Operation&& operation) {
  return change_registry([&](registry_tree& tree, bool& changed) {
    opened_key target;
    if (auto r = resolve(tree, key, target); r != result::ok) return r;
    if (auto r = require(target, right); r != result::ok) return r;
    return operation(*target.key, changed);
  });
}

// Resolves parent, then path below it; target is null when it is missing.
struct located_key {
  opened_key parent;
  key_path components;
  registry_key* target = nullptr;
  registry_key* target_parent = nullptr;
};

result locate(registry_tree& tree, key_handle parent, std::u16string_view path, located_key& out) {
  if (auto r = resolve(tree, parent, out.parent); r != result::ok) return r;
  if (auto r = split(path, out.components); r != result::ok) return r;
  // The depth counts the parent's path plus the new components; if parent sits 2 deep and path has
  // 3 names, 5 is compared with max_key_depth. target_parent stays null when path is empty.
  if (out.parent.ref.path.size() + out.components.size() > max_key_depth) return result::invalid_name;
  registry_key* key = out.parent.key;
  registry_key* above = nullptr;
  for (const auto& name : out.components) {
    above = key;
    key = key->find_subkey(name);
    if (key == nullptr) return result::not_found;
  }
  out.target = key;
  out.target_parent = above;
  return result::ok;
}

key_ref ref_below(const key_ref& parent, const key_path& components, const registry_key& key, std::uint32_t access) {
  key_ref ref;
  ref.path = parent.path;
  // Names are folded here so the ref's path matches walk; only refs built here carry the caller's
  // normalized access.
  for (const auto& name : components) ref.path.push_back(fold_name(name));
  ref.serial = key.serial;
  ref.check_serial = true;
  ref.access = normalized_access(access);
  return ref;
}

// The hives and the root are never deleted.
bool is_protected(const key_ref& parent, const key_path& components) {
  // Size 0 is the root and size 1 a hive. hkey_local_machine with an empty sub_key gives 1 and is
  // protected, while "Software" below it gives 2 and is not.
  return parent.path.size() + components.size() <= 1;
}

}  // namespace

result open_key(key_handle parent, std::u16string_view path, std::uint32_t access, key_handle& opened) {
  key_ref ref;
  const result r = read_registry([&](registry_tree& tree) {
    located_key found;
    if (auto r = locate(tree, parent, path, found); r != result::ok) return r;
    ref = ref_below(found.parent.ref, found.components, *found.target, access);
    return result::ok;
  });
  if (r != result::ok) return r;
  // The handle is added after read_registry returns, outside the cache lock.
  return add_handle(std::move(ref), opened);
}

result create_key(key_handle parent, std::u16string_view path, std::uint32_t access, create_mode mode,
                  key_handle& opened, bool* created) {
  key_ref ref;
  bool made = false;
  const result r = change_registry([&](registry_tree& tree, bool& changed) {
    opened_key base;
    key_path components;
    if (auto r = resolve(tree, parent, base); r != result::ok) return r;
    if (auto r = split(path, components); r != result::ok) return r;
    if (base.ref.path.size() + components.size() > max_key_depth) return result::invalid_name;
    registry_key* key = base.key;
    for (std::size_t i = 0; i < components.size(); ++i) {
      if (auto* sub = key->find_subkey(components[i])) {
        key = sub;
        continue;
      }
      // In parent_must_exist mode only the last component may be created; a missing parent answers
      // not_found.
      if (mode == create_mode::parent_must_exist && i + 1 < components.size()) return result::not_found;
      // Adding a key directly under the root, such as a new hive, is refused.
      if (base.ref.path.size() + i == 0) return result::access_denied;
      key = &tree.add_subkey(*key, components[i]);
      made = changed = true;
    }
    ref = ref_below(base.ref, components, *key, access);
    return result::ok;
  });
  if (r != result::ok) return r;
  // created is written only on success.
  if (created != nullptr) *created = made;
  return add_handle(std::move(ref), opened);
}

result close_key(key_handle key) {
  if (predefined_path(key)) return result::ok;
  auto& handles = current_process().handles();
  // Refuses handles of other object types, so closing, for example, a file handle through here
  // answers invalid_handle.
  if (!handles.get_as<registry_key_object>(key)) return result::invalid_handle;
  return handles.close(key) ? result::ok : result::invalid_handle;
}

result set_value(key_handle key, std::u16string_view name, std::uint32_t type, const void* data, std::size_t size) {
  // Sizes beyond 32 bits are refused because the Win32 size is 32-bit.
  if ((data == nullptr && size != 0) || size > UINT32_MAX) return result::invalid_parameter;
  if (!is_valid_value_name(name)) return result::invalid_name;
  return change_key(key, key_set_value, [&](registry_key& target, bool& changed) {
    // The returned value's type and data are overwritten together.
    registry_value* value = target.add_value(name);
    value->type = type;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    value->data.assign(bytes, bytes + size);
    changed = true;
    return result::ok;
  });
}

result query_value(key_handle key, std::u16string_view name, registry_value& value) {
  return read_key(key, key_query_value, [&](registry_key& target) {
    const registry_value* found = target.find_value(name);
    if (found == nullptr) return result::not_found;
    value = *found;
    return result::ok;
  });
}

result delete_value(key_handle key, std::u16string_view name) {
  return change_key(key, key_set_value, [&](registry_key& target, bool& changed) {
    if (!target.remove_value(name)) return result::not_found;
    changed = true;
    return result::ok;
  });
}

result delete_key(key_handle parent, std::u16string_view path) {
  return change_registry([&](registry_tree& tree, bool& changed) {
    located_key found;
    if (auto r = locate(tree, parent, path, found); r != result::ok) return r;
    if (is_protected(found.parent.ref, found.components)) return result::access_denied;
    if (found.components.empty()) {
      // Deleting the handle's own key needs key_delete on that handle. Its parent is found by
      // dropping the last path name, since locate left target_parent null.
      if (auto r = require(found.parent, key_delete); r != result::ok) return r;
      // The handle's own key: find its parent by path.
      auto above_path = found.parent.ref.path;
      above_path.pop_back();
      found.target_parent = walk(tree.root, above_path);
    }
    // This answers has_subkeys, which win32_code turns into error_access_denied.
    if (!found.target->subkeys.empty()) return result::has_subkeys;
    found.target_parent->subkeys.erase(fold_name(found.target->name));
    changed = true;
    return result::ok;
  });
}

result delete_tree(key_handle parent, std::u16string_view path) {
  return change_registry([&](registry_tree& tree, bool& changed) {
    located_key found;
    if (auto r = locate(tree, parent, path, found); r != result::ok) return r;
    // An empty path empties the key itself and keeps it; doing this to the root or a hive, with a
    // path of size 0 or 1, is refused.
    if (found.components.empty()) {
      if (found.parent.ref.path.size() <= 1) return result::access_denied;
      found.target->subkeys.clear();
      found.target->clear_values();
    } else {
      if (is_protected(found.parent.ref, found.components)) return result::access_denied;
      // One erase drops the whole subtree below the named key.
      found.target_parent->subkeys.erase(fold_name(found.target->name));
    }
    changed = true;
    return result::ok;
  });
}

result enum_subkey(key_handle key, std::uint32_t index, std::u16string& name) {
  return read_key(key, key_enumerate_sub_keys, [&](registry_key& target) {
    // Indexes follow the container's iteration order, stepping index entries from begin for each
    // call.
    if (index >= target.subkeys.size()) return result::no_more_items;
    auto it = target.subkeys.begin();
    std::advance(it, index);
    name = it->second->name;
    return result::ok;
  });
}

result enum_value(key_handle key, std::uint32_t index, registry_value& value) {
  return read_key(key, key_query_value, [&](registry_key& target) {
    // Values are read by position, so the index order is the order values() holds them in.
    if (index >= target.values().size()) return result::no_more_items;
    value = target.values()[index];
    return result::ok;
  });
}

}  // namespace platform::registry
