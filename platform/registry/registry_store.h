#pragma once
// The one implementation behind both faces of the registry (user-mode codes
// in registry.h, kernel statuses in nt_registry.h). Keys are reached through
// handles of the calling simulated process (its one handle table, so a key
// handle closes with the process, close_handle closes it too, and it means
// nothing in another process), the predefined roots, or root_key for
// kernel-form names below "\Registry". A handle remembers the key's path and
// creation serial, so it notices when its key was deleted. Every call is safe
// from any thread; see registry_cache.h for how calls share the file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry/registry_tree.h"

namespace platform::registry {

using key_handle = std::uint32_t;

// "\Registry". No handle and no failure value (0, the invalid handle value
// 0xFFFFFFFF) is ever this value, so a failed open used unchecked reaches no key.
inline constexpr key_handle root_key = 0x800000FF;
inline constexpr key_handle classes_root_key = 0x80000000;
inline constexpr key_handle current_user_key = 0x80000001;
inline constexpr key_handle local_machine_key = 0x80000002;
inline constexpr key_handle users_key = 0x80000003;

// The simulated machine's one user; the current-user key is this key of the
// user hive. The classes root is the machine's "SOFTWARE\Classes".
inline constexpr std::u16string_view current_user_name = u"S-1-5-21-1000";

// Access rights of a key handle (Windows values).
inline constexpr std::uint32_t key_query_value = 0x0001;
inline constexpr std::uint32_t key_set_value = 0x0002;
inline constexpr std::uint32_t key_create_sub_key = 0x0004;
inline constexpr std::uint32_t key_enumerate_sub_keys = 0x0008;
inline constexpr std::uint32_t key_notify = 0x0010;
inline constexpr std::uint32_t key_delete = 0x00010000;
inline constexpr std::uint32_t key_read = 0x00020019;
inline constexpr std::uint32_t key_write = 0x00020006;
inline constexpr std::uint32_t key_all_access = 0x000F003F;
inline constexpr std::uint32_t generic_read = 0x80000000;
inline constexpr std::uint32_t generic_write = 0x40000000;
inline constexpr std::uint32_t generic_execute = 0x20000000;
inline constexpr std::uint32_t generic_all = 0x10000000;
inline constexpr std::uint32_t maximum_allowed = 0x02000000;

// Value types (Windows numbers).
inline constexpr std::uint32_t reg_none = 0;
inline constexpr std::uint32_t reg_sz = 1;
inline constexpr std::uint32_t reg_expand_sz = 2;
inline constexpr std::uint32_t reg_binary = 3;
inline constexpr std::uint32_t reg_dword = 4;
inline constexpr std::uint32_t reg_multi_sz = 7;

enum class result {
  ok,
  not_found,
  access_denied,
  invalid_handle,
  invalid_parameter,
  invalid_name,
  key_deleted,
  has_subkeys,
  no_more_items,
  corrupt,
  io_failed,
  insufficient_resources,  // the process's handle table is full
};

enum class create_mode { with_missing_parents, parent_must_exist };

// Opens the key at path below parent (an empty path: parent itself).
result open_key(key_handle parent, std::u16string_view path, std::uint32_t access, key_handle& opened);
// Opens or creates it; created tells which. Keys directly below "\Registry"
// are never created.
result create_key(key_handle parent, std::u16string_view path, std::uint32_t access, create_mode mode,
                  key_handle& opened, bool* created);
result close_key(key_handle key);

result set_value(key_handle key, std::u16string_view name, std::uint32_t type, const void* data, std::size_t size);
result query_value(key_handle key, std::u16string_view name, registry_value& value);
result delete_value(key_handle key, std::u16string_view name);

// Deletes the key at path below parent; refused (has_subkeys) while it has
// subkeys. An empty path deletes parent's own key, which needs the delete
// right on that handle.
result delete_key(key_handle parent, std::u16string_view path);
// Deletes the key at path and everything below it; an empty path deletes
// everything below parent and its values, keeping parent.
result delete_tree(key_handle parent, std::u16string_view path);

// The index-th subkey (sorted by name, ignoring case) or value (in creation
// order); no_more_items past the end.
result enum_subkey(key_handle key, std::uint32_t index, std::u16string& name);
result enum_value(key_handle key, std::uint32_t index, registry_value& value);

}  // namespace platform::registry
