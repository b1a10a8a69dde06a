/*
 * Maps kernel-style registry calls onto the registry store. Each entry asserts that the caller may
 * block. Where a name is given, it resolves a full "\Registry\..." name or a name relative to an
 * open key into a root and a path, calls the store, and turns the store's result into an NTSTATUS.
 * nt_query_value_key also builds the basic, full or partial information record in a byte buffer,
 * then copies as much of it as the caller's length allows.
 */
#include "platform/registry/nt_registry.h"

#include <cstring>
#include <vector>

#include "platform/core/blocking_check.h"
#include "platform/registry/registry_text.h"

namespace platform::registry {
namespace {

constexpr std::u16string_view registry_prefix = u"\\Registry";

// The path below root, or below "\Registry" for a full name (root 0, which
// becomes root_key); false when name is neither.
bool path_below_root(std::u16string_view name, key_handle& root, std::u16string_view& path, result& failure) {
  // With a root key the name must be relative, so a leading backslash is an invalid name rather
  // than a full path.
  if (root != 0) {
    path = name;
    if (!name.empty() && name.front() == u'\\') {
      failure = result::invalid_name;
      return false;
    }
    return true;
  }
  // Without a root the name must be full; a relative one is an invalid name.
  if (name.empty() || name.front() != u'\\') {
    failure = result::invalid_name;
    return false;
  }
  // The prefix must end the name or be followed by a backslash, so "\RegistryX" answers not found,
  // not invalid.
  if (name.size() < registry_prefix.size() || !names_equal(name.substr(0, registry_prefix.size()), registry_prefix) ||
      (name.size() > registry_prefix.size() && name[registry_prefix.size()] != u'\\')) {
    failure = result::not_found;
    return false;
  }
  // For "\Registry\Machine\Software" the path becomes "Machine\Software" under root_key; a bare
  // "\Registry" gives an empty path, as min keeps the substr start in range.
  path = name.substr(std::min(name.size(), registry_prefix.size() + 1));
  root = root_key;
  return true;
}

// Copies v's bytes in host order at any offset, so no unaligned store into the byte buffer is
// made.
void put_u32(std::uint8_t* at, std::uint32_t v) { std::memcpy(at, &v, 4); }

}  // namespace

nt_status nt_status_of(result r) {
  switch (r) {
    case result::ok: return status_success;
    case result::not_found: return status_object_name_not_found;
    case result::access_denied: return status_access_denied;
    case result::invalid_handle: return status_invalid_handle;
    case result::invalid_parameter: return status_invalid_parameter;
    case result::invalid_name: return status_object_name_invalid;
    case result::key_deleted: return status_key_deleted;
    case result::has_subkeys: return status_cannot_delete;
    case result::no_more_items: return status_no_more_entries;
    case result::corrupt: return status_registry_corrupt;
    case result::io_failed: return status_registry_io_failed;
    case result::insufficient_resources: return common::status_insufficient_resources;
  }
  // A value outside the enum answers status_invalid_parameter.
  return status_invalid_parameter;
}

nt_status nt_open_key(key_handle& opened, std::uint32_t access, std::u16string_view name, key_handle root) {
  check_can_block("opening a registry key");
  std::u16string_view path;
  result failure = result::ok;
  if (!path_below_root(name, root, path, failure)) return nt_status_of(failure);
  return nt_status_of(open_key(root, path, access, opened));
}

nt_status nt_create_key(key_handle& opened, std::uint32_t access, std::u16string_view name, key_handle root,
                        std::uint32_t* disposition) {
  check_can_block("creating a registry key");
  std::u16string_view path;
  result failure = result::ok;
  if (!path_below_root(name, root, path, failure)) return nt_status_of(failure);
  bool created = false;
  const result r = create_key(root, path, access, create_mode::parent_must_exist, opened, &created);
  // The disposition is written only when the key was opened or created; on failure it is left
  // untouched.
  if (r == result::ok && disposition != nullptr) *disposition = created ? created_new_key : opened_existing_key;
  return nt_status_of(r);
}

nt_status nt_close_key(key_handle key) {
  check_can_block("closing a registry key");
  return nt_status_of(close_key(key));
}

nt_status nt_delete_key(key_handle key) {
  check_can_block("deleting a registry key");
  // The empty subpath makes delete_key act on the key itself.
  return nt_status_of(delete_key(key, u""));
}

nt_status nt_set_value_key(key_handle key, std::u16string_view name, std::uint32_t type, const void* data,
                           std::uint32_t size) {
  check_can_block("setting a registry value");
  return nt_status_of(set_value(key, name, type, data, size));
}

nt_status nt_delete_value_key(key_handle key, std::u16string_view name) {
  check_can_block("deleting a registry value");
  return nt_status_of(delete_value(key, name));
}

nt_status nt_query_value_key(key_handle key, std::u16string_view name, key_value_information_class information_class,
                             void* information, std::uint32_t length, std::uint32_t* result_length) {
  check_can_block("querying a registry value");
  // A null information is allowed only with length 0, the size query: it then ends at the
  // too-small check with *result_length already set.
  if (result_length == nullptr || (information == nullptr && length != 0)) return status_invalid_parameter;
  // The class is unsigned, so this one test rejects everything past the three forms.
  if (information_class > key_value_partial_information) return status_invalid_parameter;
  registry_value value;
  if (auto r = query_value(key, name, value); r != result::ok) return nt_status_of(r);

  // Names are char16_t, two bytes per unit; no terminator is counted or written.
  const auto name_bytes = static_cast<std::uint32_t>(value.name.size() * 2);
  const auto data_bytes = static_cast<std::uint32_t>(value.data.size());
  // The record: fixed part, then the name and/or the data.
  std::vector<std::uint8_t> record;
  std::size_t fixed = 0;
  switch (information_class) {
    case key_value_basic_information:
      fixed = offsetof(key_value_basic_information_record, name);
      record.resize(fixed + name_bytes);
      // The offsets 8, 12 and 16 are the record fields the header checks with static_assert;
      // title_index at 0 stays zero from resize.
      put_u32(&record[8], name_bytes);
      break;
    case key_value_full_information: {
      fixed = offsetof(key_value_full_information_record, name);
      // Rounds up to 8: a two-unit name gives 20 + 4 = 24, which stays 24; a three-unit name gives
      // 26, which becomes 32, and the two padding bytes stay zero.
      const std::uint32_t data_offset = (static_cast<std::uint32_t>(fixed) + name_bytes + 7) & ~7u;
      record.resize(data_offset + data_bytes);
      put_u32(&record[8], data_offset);
      put_u32(&record[12], data_bytes);
      put_u32(&record[16], name_bytes);
      if (data_bytes != 0) std::memcpy(&record[data_offset], value.data.data(), data_bytes);
      break;
    }
    case key_value_partial_information:
      fixed = offsetof(key_value_partial_information_record, data);
      record.resize(fixed + data_bytes);
      put_u32(&record[8], data_bytes);
      if (data_bytes != 0) std::memcpy(&record[fixed], value.data.data(), data_bytes);
      break;
  }
  // type sits at offset 4 in all three forms.
  put_u32(&record[4], value.type);
  if (information_class != key_value_partial_information) {
    for (std::size_t i = 0; i < value.name.size(); ++i) std::memcpy(&record[fixed + 2 * i], &value.name[i], 2);
  }

  *result_length = static_cast<std::uint32_t>(record.size());
  // fixed is 12 or 20. Below it nothing is written; between it and the full size the fixed part
  // still reports the full name and data lengths, so the caller can retry with *result_length.
  if (length < fixed) return status_buffer_too_small;
  if (length < record.size()) {
    std::memcpy(information, record.data(), fixed);
    return status_buffer_overflow;
  }
  std::memcpy(information, record.data(), record.size());
  return status_success;
}

}  // namespace platform::registry
