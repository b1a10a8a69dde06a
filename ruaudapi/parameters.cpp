// Driver and device parameters: set, get, delete and describe, in generic,
// number and text forms.

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>

#include "common/records.h"
#include "common/wide_text.h"
#include "ruaudapi/send_record.h"

namespace {

// An int so that header_size + length stays in int arithmetic.
constexpr int header_size = sizeof(common::parameter_request);
// Largest data length whose request block still fits an int.
constexpr int max_data_length = std::numeric_limits<int>::max() - 39 - header_size;

// One request block: a common::parameter_request header followed by the data bytes, with size
// holding their total.
struct parameter_record {
  std::unique_ptr<std::uint8_t[]> bytes;
  int size = 0;
  // Valid only after make_record has allocated bytes.
  common::parameter_request& header() { return *reinterpret_cast<common::parameter_request*>(bytes.get()); }
  std::uint8_t* data() { return bytes.get() + header_size; }
};

// Checks the name and the length and builds a zeroed record; 0 or the code.
int make_record(std::uint32_t op, const char* name, std::uint32_t type, int length, parameter_record& record) {
  const std::string_view text(name);
  // A name of up to 63 characters fits. Its terminating NUL comes from the zeroed record, since
  // only the characters are copied.
  if (text.size() > static_cast<std::size_t>(ruapi_parameter_name_max)) return ruapi_error_invalid_parameter;
  if (length < 0 || length > max_data_length) return ruapi_error_invalid_parameter;
  record.size = header_size + length;
  // Value-initialised, so the data area and the rest of the name field start at zero.
  record.bytes.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(record.size)]());
  if (!record.bytes) return ruapi_error_no_memory;
  auto& header = record.header();
  header.op = op;
  std::memcpy(header.name, text.data(), text.size());
  header.value_type = type;
  header.data_length = static_cast<std::uint32_t>(length);
  return 0;
}

}  // namespace

int iAudioDevice::send_parameter(std::uint32_t op, const char* name, std::uint32_t type, const void* data, int length) {
  // data must be non-null even for a zero length, which is why the delete calls pass a dummy byte.
  if (name == nullptr || data == nullptr) return ruapi_error_null_argument;
  parameter_record record;
  if (const int checked = make_record(op, name, type, length, record); checked != 0) return checked;
  if (length > 0) std::memcpy(record.data(), data, static_cast<std::size_t>(length));
  int returned = 0;
  // The answer comes back into record but is not read here, and returned is ignored.
  return ctrl(ruaudapi::get_request(common::ctrl_parameter), record.bytes.get(), record.size, returned);
}

// length is the data capacity on the way in and the answered data length on the way out. type is
// sent as the request's value type and then replaced by the answer's.
int iAudioDevice::get_parameter(std::uint32_t op, const char* name, int& type, void* data, int& length) {
  if (name == nullptr || data == nullptr) return ruapi_error_null_argument;
  parameter_record record;
  // Saved before length is overwritten, so that it can bound the copy below.
  const int capacity = length;
  if (const int checked = make_record(op, name, static_cast<std::uint32_t>(type), capacity, record); checked != 0)
    return checked;
  int returned = 0;
  const int result = ctrl(ruaudapi::get_request(common::ctrl_parameter), record.bytes.get(), record.size, returned);
  // The answer's type, length and data come back whatever the result.
  const auto& header = record.header();
  type = static_cast<int>(header.value_type);
  length = static_cast<int>(header.data_length);
  // Capped by the capacity the record was built with: for capacity 4 and an answered data length
  // of 12, 4 bytes are copied and length becomes 12.
  const std::size_t copied = std::min<std::size_t>(static_cast<std::size_t>(capacity), header.data_length);
  std::memcpy(data, record.data(), copied);
  return result;
}

int iAudioDevice::get_text_parameter(std::uint32_t op, const char* name, char* text, int& length) {
  if (name == nullptr || text == nullptr) return ruapi_error_null_argument;
  const int capacity = length;
  // A capacity of at least 1 leaves room for the NUL, and at most half the data limit keeps
  // capacity * 2 within int.
  if (capacity < 1 || capacity > max_data_length / 2) return ruapi_error_invalid_parameter;
  std::unique_ptr<char16_t[]> wide(new (std::nothrow) char16_t[static_cast<std::size_t>(capacity)]());
  if (!wide) return ruapi_error_no_memory;
  int type = common::parameter_type_text;
  // The byte capacity of the wide buffer, passed as get_parameter's length.
  int stored = capacity * 2;
  const int result = get_parameter(op, name, type, wide.get(), stored);
  // On failure, text and length keep the values they had.
  if (result != 0) return result;

  // Keeps the reads inside the buffer even when the answer claims more bytes.
  const int available = std::min(stored, capacity * 2);
  int written = 0;
  if (type == common::parameter_type_text) {
    // Each UTF-16 unit is narrowed to one char, stopping at a zero unit or at capacity - 1
    // characters. length reports the answered units: for capacity 8 and a 20-byte answer with no
    // zero unit, 7 characters are written and length becomes 10.
    for (int i = 0; i < available / 2 && written < capacity - 1 && wide[i] != 0; ++i) text[written++] = common::narrow_8bit(wide[i]);
    length = stored / 2;
  } else {
    // Any other type is copied byte for byte, and length is given in bytes.
    const auto* bytes = reinterpret_cast<const char*>(wide.get());
    for (int i = 0; i < available && written < capacity - 1; ++i) text[written++] = bytes[i];
    length = stored;
  }
  // written never exceeds capacity - 1, so the terminator always fits.
  text[written] = '\0';
  return 0;
}

int iAudioDevice::get_descriptor(std::uint32_t kind, int index, ru_param_descriptor* descriptor) {
  if (descriptor == nullptr) return ruapi_error_null_argument;
  // A negative index wraps to a large unsigned value.
  common::param_descriptor_request record{kind, static_cast<std::uint32_t>(index), {}};
  int returned = 0;
  const int result = ruaudapi::send_record(*this, common::ctrl_param_descriptor, record, &returned);
  if (result != 0) return result;
  // An answer of any other size is refused with ruapi_error_descriptor_size (-1), and descriptor
  // is left untouched.
  if (returned != static_cast<int>(sizeof record)) return ruapi_error_descriptor_size;
  *descriptor = record.descriptor;
  return 0;
}

// Driver parameters ------------------------------------------------------------

int iAudioDevice::set_driver_parameter(const char* name, int type, void* data, int length) {
  return send_parameter(common::parameter_op_set_driver, name, static_cast<std::uint32_t>(type), data, length);
}

int iAudioDevice::get_driver_parameter(const char* name, int& type, void* data, int& length) {
  return get_parameter(common::parameter_op_get_driver, name, type, data, length);
}

int iAudioDevice::delete_driver_parameter(const char* name) {
  static const char nothing = 0;
  // nothing exists only to pass send_parameter's null check; with length 0, none of its bytes is
  // sent.
  return send_parameter(common::parameter_op_delete_driver, name, 0, &nothing, 0);
}

int iAudioDevice::set_driver_parameter(const char* name, std::uint32_t value) {
  // The value goes out as its four bytes in host order.
  return send_parameter(common::parameter_op_set_driver, name, common::parameter_type_number, &value, sizeof value);
}

int iAudioDevice::get_driver_parameter(const char* name, std::uint32_t* value) {
  // The answer's type and length are discarded, and at most four bytes are copied into value; a
  // null value answers ruapi_error_null_argument.
  int type = common::parameter_type_number;
  int length = sizeof(std::uint32_t);
  return get_parameter(common::parameter_op_get_driver, name, type, value, length);
}

int iAudioDevice::set_driver_parameter(const char* name, char* text) {
  if (text == nullptr) return ruapi_error_null_argument;
  // strlen leaves out the NUL. The length is capped at max_data_length, so make_record never
  // refuses it for size.
  return send_parameter(common::parameter_op_set_driver, name, common::parameter_type_text, text,
                        static_cast<int>(std::min<std::size_t>(std::strlen(text), max_data_length)));
}

int iAudioDevice::get_driver_parameter(const char* name, char* text, int& length) {
  return get_text_parameter(common::parameter_op_get_driver, name, text, length);
}

int iAudioDevice::enum_driver_param_descriptors(int index, ru_param_descriptor* descriptor) {
  return get_descriptor(common::param_kind_driver, index, descriptor);
}

// Device parameters ------------------------------------------------------------

int iAudioDevice::set_device_parameter(const char* name, int type, void* data, int length) {
  // The device calls mirror the driver calls above and differ only in their op codes and
  // descriptor kind.
  return send_parameter(common::parameter_op_set_device, name, static_cast<std::uint32_t>(type), data, length);
}

int iAudioDevice::get_device_parameter(const char* name, int& type, void* data, int& length) {
  return get_parameter(common::parameter_op_get_device, name, type, data, length);
}

int iAudioDevice::delete_device_parameter(const char* name) {
  static const char nothing = 0;
  // The same dummy byte as in delete_driver_parameter, for the same null check.
  return send_parameter(common::parameter_op_delete_device, name, 0, &nothing, 0);
}

int iAudioDevice::set_device_parameter(const char* name, std::uint32_t value) {
  return send_parameter(common::parameter_op_set_device, name, common::parameter_type_number, &value, sizeof value);
}

int iAudioDevice::get_device_parameter(const char* name, std::uint32_t* value) {
  int type = common::parameter_type_number;
  int length = sizeof(std::uint32_t);
  return get_parameter(common::parameter_op_get_device, name, type, value, length);
}

int iAudioDevice::set_device_parameter(const char* name, char* text) {
  if (text == nullptr) return ruapi_error_null_argument;
  return send_parameter(common::parameter_op_set_device, name, common::parameter_type_text, text,
                        static_cast<int>(std::min<std::size_t>(std::strlen(text), max_data_length)));
}

int iAudioDevice::get_device_parameter(const char* name, char* text, int& length) {
  // Follows the same narrowing, truncation and length rules as get_driver_parameter's text form.
  return get_text_parameter(common::parameter_op_get_device, name, text, length);
}

int iAudioDevice::enum_device_param_descriptors(int index, ru_param_descriptor* descriptor) {
  return get_descriptor(common::param_kind_device, index, descriptor);
}
