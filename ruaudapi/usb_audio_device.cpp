// The USB interface class: its USB identity and the vendor requests that
// move system-exclusive messages (and the HID reports the driver refuses).

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "common/records.h"
#include "ruaudapi/send_record.h"

namespace {

// Each request block is this header followed by the message; max_message keeps head_size plus a
// message length within int.
constexpr int head_size = sizeof(common::vendor_request);
// Largest message whose request block still fits an int.
constexpr int max_message = std::numeric_limits<int>::max() - 39 - head_size;

}  // namespace

iUSBAudioDevice::iUSBAudioDevice() = default;

// close is named with its class, so the destructor runs this class's close, which passes to the
// base.
iUSBAudioDevice::~iUSBAudioDevice() { iUSBAudioDevice::close(); }

// After the base open, the USB identity is read once into usb_info_, which vendor and model return
// from then on; if that read fails the device is closed again so open does not leave it half open.
int iUSBAudioDevice::open(const char* path, const char* client_id, DeviceNotificationHandler* handler) {
  if (const int result = iAudioDevice::open(path, client_id, handler); result != 0) return result;
  if (const int result = get_info(&usb_info_); result != 0) {
    close();
    return result;
  }
  return 0;
}

int iUSBAudioDevice::close() { return iAudioDevice::close(); }

int iUSBAudioDevice::vendor() { return usb_info_.vendor_id; }
int iUSBAudioDevice::model() { return usb_info_.product_id; }

int iUSBAudioDevice::get_info(device_info_usb* info) {
  if (info == nullptr) return ruapi_error_null_argument;
  // The driver fills a local record, so *info is untouched when the request fails.
  device_info_usb record{};
  const int result = ruaudapi::send_record(*this, common::ctrl_usb_info, record);
  if (result == 0) *info = record;
  return result;
}

int iUSBAudioDevice::send_vendor(std::uint32_t tag, int length, const unsigned char* bytes) {
  // A null bytes is refused even for length 0.
  if (bytes == nullptr) return ruapi_error_null_argument;
  if (length < 0 || length > max_message) return ruapi_error_invalid_parameter;
  int size = head_size + length;
  std::unique_ptr<std::uint8_t[]> record(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
  if (!record) return ruapi_error_no_memory;
  const common::vendor_request head{tag, common::vendor_op_sysex_send};
  std::memcpy(record.get(), &head, sizeof head);
  std::memcpy(record.get() + head_size, bytes, static_cast<std::size_t>(length));
  return vendor_specific_request(record.get(), &size);
}

// *length is the room on entry and the count copied on success; any failure leaves it as it was.
int iUSBAudioDevice::receive_vendor(std::uint32_t tag, int* length, unsigned char* bytes) {
  if (length == nullptr || bytes == nullptr) return ruapi_error_null_argument;
  const int capacity = *length;
  if (capacity < 0 || capacity > max_message) return ruapi_error_invalid_parameter;
  int size = head_size + capacity;
  std::unique_ptr<std::uint8_t[]> record(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]());
  if (!record) return ruapi_error_no_memory;
  const common::vendor_request head{tag, common::vendor_op_sysex_receive};
  std::memcpy(record.get(), &head, sizeof head);
  if (const int result = vendor_specific_request(record.get(), &size); result != 0) return result;
  // A reply with nothing after the header is reported with the no-memory code.
  if (size <= head_size) return ruapi_error_no_memory;
  // The copy is capped at capacity: with capacity 16 and a reply of head_size + 20 bytes, 16 are
  // copied and *length becomes 16.
  const int message = std::min(size - head_size, capacity);
  std::memcpy(bytes, record.get() + head_size, static_cast<std::size_t>(message));
  *length = message;
  return 0;
}

int iUSBAudioDevice::send_sysex(int length, unsigned char* bytes) {
  return send_vendor(common::vendor_tag_sysex, length, bytes);
}

int iUSBAudioDevice::recv_sysex(int* length, unsigned char* bytes) {
  return receive_vendor(common::vendor_tag_sysex, length, bytes);
}

int iUSBAudioDevice::send_hid(int length, unsigned char* bytes) {
  return send_vendor(common::vendor_tag_hid, length, bytes);
}

int iUSBAudioDevice::recv_hid(int* length, unsigned char* bytes) {
  return receive_vendor(common::vendor_tag_hid, length, bytes);
}
