#pragma once
// The registry as kernel code sees it: NTSTATUS results, UTF-16 names, keys
// named by their full kernel path ("\Registry\Machine\...",
// "\Registry\User\...") or relative to an open key, and the value queries in
// their basic, full and partial information forms. Every call may block,
// so it asserts that the caller is not at dispatch level.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/status.h"
#include "platform/registry/registry_store.h"

namespace platform::registry {

using common::nt_status;
using common::status_success;
using common::status_buffer_overflow;
using common::status_no_more_entries;
using common::status_invalid_handle;
using common::status_invalid_parameter;
using common::status_access_denied;
using common::status_buffer_too_small;
using common::status_object_name_invalid;
using common::status_object_name_not_found;
using common::status_cannot_delete;
using common::status_registry_corrupt;
using common::status_registry_io_failed;
using common::status_key_deleted;

nt_status nt_status_of(result r);

enum key_value_information_class : std::uint32_t {
  key_value_basic_information = 0,
  key_value_full_information = 1,
  key_value_partial_information = 2,
};

// The information records, laid out as the kernel defines them; name and
// data run on past the declared one element. Full information places the
// data at data_offset (8-byte aligned) after the name.
struct key_value_basic_information_record {
  std::uint32_t title_index;
  std::uint32_t type;
  std::uint32_t name_length;  // bytes
  char16_t name[1];
};
struct key_value_full_information_record {
  std::uint32_t title_index;
  std::uint32_t type;
  std::uint32_t data_offset;
  std::uint32_t data_length;
  std::uint32_t name_length;  // bytes
  char16_t name[1];
};
struct key_value_partial_information_record {
  std::uint32_t title_index;
  std::uint32_t type;
  std::uint32_t data_length;
  std::uint8_t data[1];
};
static_assert(offsetof(key_value_basic_information_record, name) == 12);
static_assert(offsetof(key_value_full_information_record, name) == 20);
static_assert(offsetof(key_value_partial_information_record, data) == 12);
static_assert(sizeof(key_value_partial_information_record) == 16);

// Dispositions of nt_create_key.
inline constexpr std::uint32_t created_new_key = 1;
inline constexpr std::uint32_t opened_existing_key = 2;

// name is a full kernel path when root is 0 (no root key), else relative to
// the open key root.
nt_status nt_open_key(key_handle& opened, std::uint32_t access, std::u16string_view name, key_handle root = 0);
// Creates only the last key of the path: a missing parent answers
// status_object_name_not_found.
nt_status nt_create_key(key_handle& opened, std::uint32_t access, std::u16string_view name, key_handle root = 0,
                        std::uint32_t* disposition = nullptr);
nt_status nt_close_key(key_handle key);
// Deletes the key itself (needs the delete right); refused with
// status_cannot_delete while it has subkeys.
nt_status nt_delete_key(key_handle key);

nt_status nt_set_value_key(key_handle key, std::u16string_view name, std::uint32_t type, const void* data,
                           std::uint32_t size);
nt_status nt_delete_value_key(key_handle key, std::u16string_view name);
// Fills information of the asked form. *result_length always receives the
// full size. A length below the record's fixed part answers
// status_buffer_too_small with nothing written; one that holds the fixed part
// but not the name or data answers status_buffer_overflow with only the fixed
// part written.
nt_status nt_query_value_key(key_handle key, std::u16string_view name, key_value_information_class information_class,
                             void* information, std::uint32_t length, std::uint32_t* result_length);

}  // namespace platform::registry
