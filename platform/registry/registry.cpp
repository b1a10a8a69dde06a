/*
 * Puts Win32-style registry calls on top of the store's key and value operations. Each call turns
 * its 8-bit name into UTF-16 with name_of, calls the store, and maps the store's result to a Win32
 * code with win32_code. Queries then copy data out under the Windows size rules through copy_out
 * or copy_name_out. The _a value calls and the typed helpers convert string data between 8-bit
 * text and the stored little-endian UTF-16 bytes, while reg_set_value and reg_query_value move the
 * bytes as stored.
 */
#include "platform/registry/registry.h"

#include <cstring>

#include "platform/registry/registry_text.h"

namespace platform {
namespace registry {

// Several store results share one Win32 code: has_subkeys becomes error_access_denied and
// invalid_name becomes error_invalid_parameter, so callers cannot tell those pairs apart.
std::uint32_t win32_code(result r) {
  switch (r) {
    case result::ok: return error_success;
    case result::not_found: return error_file_not_found;
    case result::access_denied:
    case result::has_subkeys: return error_access_denied;
    case result::invalid_handle: return error_invalid_handle;
    case result::invalid_parameter:
    case result::invalid_name: return error_invalid_parameter;
    case result::key_deleted: return error_key_deleted;
    case result::no_more_items: return error_no_more_items;
    case result::corrupt: return error_registry_corrupt;
    case result::io_failed: return error_registry_io_failed;
    case result::insufficient_resources: return common::error_no_system_resources;
  }
  // Reached only for a result value outside the listed enumerators.
  return error_invalid_parameter;
}

}  // namespace registry

namespace {

using namespace registry;

// A null name becomes the empty name, which the store reads as the default value or as the parent
// key itself.
std::u16string name_of(const char* name) { return name == nullptr ? std::u16string() : utf8_to_utf16(name); }

bool is_string_type(std::uint32_t type) { return type == reg_sz || type == reg_expand_sz || type == reg_multi_sz; }

// Stored UTF-16 string data as 8-bit text, NULs kept (a multi-string stays one).
std::vector<std::uint8_t> narrow_data(const std::vector<std::uint8_t>& data) {
  std::u16string units;
  // Bytes are read as little-endian pairs, so 0x41 0x00 becomes u'A'; an odd trailing byte is
  // ignored.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  const std::string text = utf16_to_utf8(units);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Writes each UTF-16 unit low byte first, so "A" (0x41) becomes the bytes 0x41 0x00 and the stored
// size doubles for ASCII text.
std::vector<std::uint8_t> widen_data(const void* data, std::uint32_t size) {
  const std::u16string units = utf8_to_utf16(std::string_view(static_cast<const char*>(data), size));
  std::vector<std::uint8_t> out(units.size() * 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    out[2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
    out[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
  }
  return out;
}

// The Windows answer for data of a value that is copied to a caller's buffer.
std::uint32_t copy_out(const std::vector<std::uint8_t>& bytes, void* data, std::uint32_t* size) {
  // A buffer with nowhere to report its size is refused before anything else; a null size with a
  // null data only asks for the type.
  if (data != nullptr && size == nullptr) return error_invalid_parameter;
  const auto needed = static_cast<std::uint32_t>(bytes.size());
  if (size == nullptr) return error_success;
  // fits is taken before *size is overwritten with the needed size. For example, a 10-byte buffer
  // for 12 bytes of data leaves *size at 12 and returns error_more_data with nothing copied.
  const bool fits = *size >= needed;
  *size = needed;
  if (data == nullptr) return error_success;
  if (!fits) return error_more_data;
  if (needed != 0) std::memcpy(data, bytes.data(), needed);
  return error_success;
}

// Both buffer and length are required here, unlike copy_out, because a name cannot be asked for by
// size alone.
std::uint32_t copy_name_out(std::u16string_view name, char* buffer, std::uint32_t* length) {
  if (buffer == nullptr || length == nullptr) return error_invalid_parameter;
  const std::string text = utf16_to_utf8(name);
  // Strictly greater leaves room for the NUL. For "Run", *length 3 answers error_more_data with 3,
  // while *length 4 copies 4 bytes and reports 3.
  const bool fits = *length > text.size();
  *length = static_cast<std::uint32_t>(text.size());
  if (!fits) return error_more_data;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return error_success;
}

std::uint32_t query_typed(reg_key key, const char* name, registry_value& value) {
  return win32_code(query_value(key, name_of(name), value));
}

std::uint32_t query_value_as(reg_key key, const char* name, std::uint32_t* type, void* data, std::uint32_t* size,
                            bool narrow) {
  // This is checked before the store is touched, so a bad pointer pair never costs a registry
  // read.
  if (data != nullptr && size == nullptr) return error_invalid_parameter;
  registry_value value;
  if (auto code = query_typed(key, name, value); code != error_success) return code;
  if (type != nullptr) *type = value.type;
  // With narrow set, the size reported and copied is that of the 8-bit text, not of the stored
  // UTF-16 bytes. *type is set even when the buffer then turns out too small.
  return copy_out(narrow && is_string_type(value.type) ? narrow_data(value.data) : value.data, data, size);
}

}  // namespace

std::uint32_t reg_open_key(reg_key parent, const char* sub_key, std::uint32_t access, reg_key& opened) {
  return win32_code(open_key(parent, name_of(sub_key), access, opened));
}

std::uint32_t reg_create_key(reg_key parent, const char* sub_key, std::uint32_t access, reg_key& opened,
                            std::uint32_t* disposition) {
  bool created = false;
  const result r = create_key(parent, name_of(sub_key), access, create_mode::with_missing_parents, opened, &created);
  // The disposition is written only on success; on failure the caller's value is left as it was.
  if (r == result::ok && disposition != nullptr) *disposition = created ? reg_created_new_key : reg_opened_existing_key;
  return win32_code(r);
}

std::uint32_t reg_close_key(reg_key key) { return win32_code(close_key(key)); }

std::uint32_t reg_delete_key(reg_key parent, const char* sub_key) {
  return win32_code(delete_key(parent, name_of(sub_key)));
}

std::uint32_t reg_delete_tree(reg_key parent, const char* sub_key) {
  return win32_code(delete_tree(parent, name_of(sub_key)));
}

std::uint32_t reg_set_value(reg_key key, const char* name, std::uint32_t type, const void* data, std::uint32_t size) {
  return win32_code(set_value(key, name_of(name), type, data, size));
}

std::uint32_t reg_query_value(reg_key key, const char* name, std::uint32_t* type, void* data, std::uint32_t* size) {
  return query_value_as(key, name, type, data, size, false);
}

std::uint32_t reg_set_value_a(reg_key key, const char* name, std::uint32_t type, const void* data, std::uint32_t size) {
  // Non-string types pass through unchanged. Null data with a nonzero size also passes through, so
  // that set_value answers invalid_parameter for it.
  if (!is_string_type(type) || (data == nullptr && size != 0)) return reg_set_value(key, name, type, data, size);
  const auto wide = widen_data(data, size);
  // The size stored is that of the widened bytes, not the caller's size.
  return win32_code(set_value(key, name_of(name), type, wide.data(), wide.size()));
}

std::uint32_t reg_query_value_a(reg_key key, const char* name, std::uint32_t* type, void* data, std::uint32_t* size) {
  return query_value_as(key, name, type, data, size, true);
}

std::uint32_t reg_delete_value(reg_key key, const char* name) { return win32_code(delete_value(key, name_of(name))); }

std::uint32_t reg_enum_key(reg_key key, std::uint32_t index, char* name, std::uint32_t* name_length) {
  std::u16string found;
  if (auto code = win32_code(enum_subkey(key, index, found)); code != error_success) return code;
  return copy_name_out(found, name, name_length);
}

std::uint32_t reg_enum_value(reg_key key, std::uint32_t index, char* name, std::uint32_t* name_length,
                            std::uint32_t* type, void* data, std::uint32_t* size) {
  registry_value value;
  if (auto code = win32_code(enum_value(key, index, value)); code != error_success) return code;
  // The name is copied before the data, so a too-small name buffer answers error_more_data without
  // writing type or data.
  if (auto code = copy_name_out(value.name, name, name_length); code != error_success) return code;
  if (type != nullptr) *type = value.type;
  return copy_out(value.data, data, size);
}

std::uint32_t reg_set_dword(reg_key key, const char* name, std::uint32_t value) {
  // Bytes are laid out little-endian whatever the host order, so 0x12345678 is stored as 78 56 34
  // 12.
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return reg_set_value(key, name, reg_dword, bytes, 4);
}

std::uint32_t reg_query_dword(reg_key key, const char* name, std::uint32_t& value) {
  registry_value stored;
  if (auto code = query_typed(key, name, stored); code != error_success) return code;
  // The type is checked before the size, so a 4-byte value of another type still answers
  // error_unsupported_type.
  if (stored.type != reg_dword) return error_unsupported_type;
  if (stored.data.size() != 4) return error_datatype_mismatch;
  const auto& d = stored.data;
  // The top byte is widened to 32 bits before its 24-bit shift, so that shift stays in unsigned
  // arithmetic.
  value = d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<std::uint32_t>(d[3]) << 24);
  return error_success;
}

std::uint32_t reg_set_string(reg_key key, const char* name, std::string_view text, std::uint32_t type) {
  return reg_set_string_w(key, name, utf8_to_utf16(text), type);
}

std::uint32_t reg_query_string(reg_key key, const char* name, std::string& text) {
  std::u16string wide;
  const std::uint32_t code = reg_query_string_w(key, name, wide);
  // On failure text keeps whatever it held before.
  if (code == error_success) text = utf16_to_utf8(wide);
  return code;
}

std::uint32_t reg_set_string_w(reg_key key, const char* name, std::u16string_view text, std::uint32_t type) {
  const auto data = string_data(text);
  return win32_code(set_value(key, name_of(name), type, data.data(), data.size()));
}

std::uint32_t reg_query_string_w(reg_key key, const char* name, std::u16string& text) {
  registry_value stored;
  if (auto code = query_typed(key, name, stored); code != error_success) return code;
  if (stored.type != reg_sz && stored.type != reg_expand_sz) return error_unsupported_type;
  text = text_of_data(stored.data.data(), stored.data.size());
  return error_success;
}

std::uint32_t reg_set_multi_string(reg_key key, const char* name, const std::vector<std::string>& texts) {
  std::vector<std::uint8_t> data;
  for (const auto& text : texts) {
    const auto piece = string_data(utf8_to_utf16(text));
    data.insert(data.end(), piece.begin(), piece.end());
  }
  // These two zero bytes add the empty text that reg_query_multi_string reads as the end of the
  // list; with no texts, the data is just these two bytes.
  data.push_back(0);
  data.push_back(0);
  return win32_code(set_value(key, name_of(name), reg_multi_sz, data.data(), data.size()));
}

std::uint32_t reg_query_multi_string(reg_key key, const char* name, std::vector<std::string>& texts) {
  registry_value stored;
  if (auto code = query_typed(key, name, stored); code != error_success) return code;
  if (stored.type != reg_multi_sz) return error_unsupported_type;
  // The list is cleared only after the type check, so on any error the caller's vector is
  // untouched.
  texts.clear();
  // Texts end at each NUL; an empty text (the double NUL) ends the list.
  for (std::size_t offset = 0; offset + 1 < stored.data.size();) {
    const auto text = text_of_data(stored.data.data() + offset, stored.data.size() - offset);
    if (text.empty()) break;
    texts.push_back(utf16_to_utf8(text));
    // Steps past the text and its UTF-16 NUL. For "a", "b" and the double NUL, offsets run 0, 4,
    // 8, and the empty text at 8 stops the loop. The loop condition also stops at the end of data
    // that has no final terminator.
    offset += (text.size() + 1) * 2;
  }
  return error_success;
}

}  // namespace platform
