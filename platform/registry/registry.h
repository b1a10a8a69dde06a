#pragma once
// The registry as user-mode code sees it: Win32 result codes, predefined
// root handles, 8-bit (UTF-8) key and value names. String values are stored
// as UTF-16 data; reg_set_value/reg_query_value move the stored bytes as
// they are, the _a forms convert string types (1, 2, 7) from and to 8-bit
// text, and the typed helpers below do the conversions for their callers.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "platform/registry/registry_store.h"

namespace platform {

using reg_key = registry::key_handle;

inline constexpr reg_key hkey_classes_root = registry::classes_root_key;
inline constexpr reg_key hkey_current_user = registry::current_user_key;
inline constexpr reg_key hkey_local_machine = registry::local_machine_key;
inline constexpr reg_key hkey_users = registry::users_key;

namespace registry {

// Win32 result codes of the user-mode face (deleting a key that has subkeys
// answers error_access_denied, an invalid key name error_invalid_parameter).
using common::error_success;
using common::error_file_not_found;
using common::error_access_denied;
using common::error_invalid_handle;
using common::error_invalid_parameter;
using common::error_more_data;
using common::error_no_more_items;
using common::error_registry_corrupt;
using common::error_registry_io_failed;
using common::error_key_deleted;
using common::error_datatype_mismatch;
using common::error_unsupported_type;

// Dispositions of reg_create_key.
inline constexpr std::uint32_t reg_created_new_key = 1;
inline constexpr std::uint32_t reg_opened_existing_key = 2;

std::uint32_t win32_code(result r);

}  // namespace registry

// Keys. A null or empty sub_key names parent itself. reg_create_key also
// creates missing keys on the way.
std::uint32_t reg_open_key(reg_key parent, const char* sub_key, std::uint32_t access, reg_key& opened);
std::uint32_t reg_create_key(reg_key parent, const char* sub_key, std::uint32_t access, reg_key& opened,
                            std::uint32_t* disposition = nullptr);
std::uint32_t reg_close_key(reg_key key);
// Refused with error_access_denied while the key has subkeys.
std::uint32_t reg_delete_key(reg_key parent, const char* sub_key);
// Deletes sub_key with everything below it; a null or empty sub_key deletes
// everything below parent and parent's values.
std::uint32_t reg_delete_tree(reg_key parent, const char* sub_key);

// Values (a null or empty name is the key's default value). Queries follow
// the Windows rules: a null data asks only for the size; a buffer that is too
// small answers error_more_data with the size needed in *size and nothing
// copied.
std::uint32_t reg_set_value(reg_key key, const char* name, std::uint32_t type, const void* data, std::uint32_t size);
std::uint32_t reg_query_value(reg_key key, const char* name, std::uint32_t* type, void* data, std::uint32_t* size);
std::uint32_t reg_set_value_a(reg_key key, const char* name, std::uint32_t type, const void* data, std::uint32_t size);
std::uint32_t reg_query_value_a(reg_key key, const char* name, std::uint32_t* type, void* data, std::uint32_t* size);
std::uint32_t reg_delete_value(reg_key key, const char* name);

// Enumeration. *name_length is the buffer's size in bytes with room for the
// NUL on entry, the name's length without it on return (the length needed
// with error_more_data). Past the end: error_no_more_items.
std::uint32_t reg_enum_key(reg_key key, std::uint32_t index, char* name, std::uint32_t* name_length);
std::uint32_t reg_enum_value(reg_key key, std::uint32_t index, char* name, std::uint32_t* name_length,
                            std::uint32_t* type, void* data, std::uint32_t* size);

// Typed helpers. The queries answer error_unsupported_type for a value of
// another type (error_datatype_mismatch for a DWORD that is not 4 bytes).
std::uint32_t reg_set_dword(reg_key key, const char* name, std::uint32_t value);
std::uint32_t reg_query_dword(reg_key key, const char* name, std::uint32_t& value);
std::uint32_t reg_set_string(reg_key key, const char* name, std::string_view text,
                            std::uint32_t type = registry::reg_sz);
std::uint32_t reg_query_string(reg_key key, const char* name, std::string& text);  // reg_sz or reg_expand_sz
std::uint32_t reg_set_string_w(reg_key key, const char* name, std::u16string_view text,
                              std::uint32_t type = registry::reg_sz);
std::uint32_t reg_query_string_w(reg_key key, const char* name, std::u16string& text);
std::uint32_t reg_set_multi_string(reg_key key, const char* name, const std::vector<std::string>& texts);
std::uint32_t reg_query_multi_string(reg_key key, const char* name, std::vector<std::string>& texts);

// Closes its handle when it goes out of scope.
class scoped_reg_key {
 public:
  scoped_reg_key() = default;
  explicit scoped_reg_key(reg_key key) : key_(key) {}
  ~scoped_reg_key() { reset(); }
  scoped_reg_key(const scoped_reg_key&) = delete;
  scoped_reg_key& operator=(const scoped_reg_key&) = delete;

  reg_key get() const { return key_; }
  reg_key& out() {  // for the opening calls; closes any key held
    reset();
    return key_;
  }
  void reset() {
    if (key_ != 0) reg_close_key(key_);
    key_ = 0;
  }

 private:
  reg_key key_ = 0;
};

}  // namespace platform
