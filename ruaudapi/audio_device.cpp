// The device object: open with the identity handshake, close, the request
// transport and the display name.

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "common/bounded_text.h"
#include "common/control_request.h"
#include "common/product_identity.h"
#include "common/text_compare.h"
#include "platform/ks/ks_records.h"
#include "platform/user/file_api.h"
#include "ruaudapi/device_reset_monitor.h"
#include "ruaudapi/request_code.h"
#include "ruaudapi/ruaudapi.h"

using ruaudapi::get_request;

iAudioDevice::iAudioDevice() = default;

// Runs this class's close, so a destroyed object frees its monitor, ends its session and closes
// its handle.
iAudioDevice::~iAudioDevice() { iAudioDevice::close(); }

// The base class reports 0 for vendor and model; the FireWire class returns the values from its
// own identity record.
int iAudioDevice::vendor() { return 0; }
int iAudioDevice::model() { return 0; }

// Sends one request to the open device. The header and the caller's bytes go out in a fresh block,
// and the answer comes back into the caller's buffer, so one buffer serves as both input and
// output. returned is the driver's byte count, and it stays 0 on any failure.
int iAudioDevice::ctrl(int code, void* buffer, int length, int& returned) {
  returned = 0;
  if (!is_open()) return ruapi_error_not_open;
  // The block is the header, the record and the trailer: bound the caller's
  // length so that the sum cannot overflow.
  constexpr int max_length = std::numeric_limits<int>::max() - static_cast<int>(common::request_overhead);
  // Bounding length by max_length keeps length plus request_overhead within int. A null buffer is
  // accepted only with length 0.
  if (length < 0 || length > max_length || (buffer == nullptr && length > 0)) return ruapi_error_invalid_parameter;

  const auto unsigned_code = static_cast<std::uint32_t>(code);
  std::uint32_t flags;
  // The get bit is tested first, so a code carrying both bits is sent as a get. A code with
  // neither bit is rejected before anything is allocated.
  if (unsigned_code & ruaudapi::code_get_bit)
    flags = common::property_flag_get;
  else if (unsigned_code & ruaudapi::code_set_bit)
    flags = common::property_flag_set;
  else
    return ruapi_error_invalid_parameter;

  const std::size_t block_size = static_cast<std::size_t>(length) + common::request_overhead;
  // The trailing () zero-fills the block, so any bytes the header and payload do not cover go out
  // as zeros.
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[block_size]());
  if (!block) return ruapi_error_no_resources;
  common::control_request_header header =
      common::make_control_request_header(unsigned_code & ruaudapi::code_number_mask, session_id_);
  header.flags = flags;
  std::memcpy(block.get(), &header, sizeof header);
  if (buffer != nullptr && length > 0) std::memcpy(block.get() + sizeof header, buffer, static_cast<std::size_t>(length));

  std::uint32_t count = 0;
  const bool ok = user::device_io_control(device_handle_, ks::ioctl_ks_property, block.get(),
                                          static_cast<std::uint32_t>(block_size), buffer,
                                          static_cast<std::uint32_t>(length), &count);
  // A failed transfer returns the platform's last error code. Callers can therefore see 0, a ruapi
  // code or a system code from the same call.
  if (!ok) return static_cast<int>(user::get_last_error());
  returned = static_cast<int>(count);
  return 0;
}

// The reset mutex is held from the monitor's acquire until the end of open. Open then makes the
// handshake, checks the driver identity, reads the device record, checks the hardware id and sets
// the handler. Every failure after the handle is made goes through close(), which also frees the
// monitor and so releases the mutex.
int iAudioDevice::open(const char* path, const char* client_id, DeviceNotificationHandler* handler) {
  if (is_open()) return ruapi_error_already_open;
  if (path == nullptr || client_id == nullptr) return ruapi_error_null_argument;

  monitor_ = new (std::nothrow) DeviceResetMonitor();
  if (monitor_ == nullptr) return ruapi_error_no_memory;
  if (const int acquired = monitor_->acquire(); acquired != 0) {
    free_monitor();
    // A failure to create the mutex is passed on unchanged. Any other wait result is reported as a
    // reset-mutex timeout.
    return acquired == ruapi_error_monitor_failed ? acquired : ruapi_error_reset_mutex_timeout;
  }

  const user::handle file = user::create_file(path, user::generic_read, user::file_share_read | user::file_share_write,
                                              user::open_existing, 0);
  if (file == user::invalid_handle_value) {
    free_monitor();
    return ruapi_error_cannot_open;
  }
  device_handle_ = file;
  // Clearing the session first means a failed handshake leaves session_id_ at 0, so close() sends
  // no close request.
  session_id_ = 0;
  path_[0] = '\0';

  common::open_request request{};
  common::copy_text_in(request.client_identity, client_id);
  int returned = 0;
  if (const int result = ctrl(get_request(common::ctrl_open), &request, sizeof request, returned); result != 0) {
    close();
    return result;
  }
  // The session is stored before the identity check, so a rejected driver still gets a close
  // request from close().
  session_id_ = request.session_id;
  if (!common::equals_ignoring_case(common::copy_text_out(request.driver_identity), common::driver_id_string)) {
    close();
    return ruapi_error_not_supported;
  }

  if (const int result = ctrl(get_request(common::ctrl_device_info), &info_, sizeof info_, returned); result != 0) {
    close();
    return result;
  }
  if (!common::is_compatible_hardware_id(common::copy_text_out(info_.hardware_id))) {
    close();
    return ruapi_error_not_supported;
  }

  // With a handler, the monitor starts its watcher. The monitor object stays alive after open
  // returns and is freed only by close().
  if (handler != nullptr && monitor_->set_handler(handler) != 0) {
    close();
    return ruapi_error_monitor_failed;
  }

  common::copy_text_in(path_, path);
  // The copy is cut to the field and ends with a forced NUL, even when the driver's text fills the
  // field.
  std::memcpy(driver_answer_, request.driver_identity, sizeof driver_answer_);
  driver_answer_[sizeof driver_answer_ - 1] = '\0';
  // Only the mutex is released here; the watcher keeps running while the device is open.
  monitor_->release();
  return 0;
}

void iAudioDevice::free_monitor() {
  delete monitor_;  // stops the watcher and releases the mutex this thread holds
  monitor_ = nullptr;
}

int iAudioDevice::close() {
  // The monitor goes first, so the watcher and its handler are gone before the session and handle
  // are. Each step tests its own state, so a second close finds nothing to free and still returns
  // 0.
  free_monitor();
  if (session_id_ != 0) {
    int returned = 0;
    // The result of the close request is ignored: close always returns 0.
    ctrl(get_request(common::ctrl_close), nullptr, 0, returned);
    session_id_ = 0;
  }
  if (device_handle_ != 0) user::close_handle(device_handle_);
  device_handle_ = 0;
  path_[0] = '\0';
  custom_name_[0] = '\0';
  std::memset(driver_answer_, 0, sizeof driver_answer_);
  info_ = {};
  return 0;
}

// The name is cached after the first call until close() empties it. The stored parameter is used
// when it is non-empty and fits; otherwise the product name from the device record is used.
const char* iAudioDevice::custom_name() {
  if (custom_name_[0] != '\0') return custom_name_;
  char stored[sizeof custom_name_] = {};
  int type = common::parameter_type_bytes;
  int length = sizeof stored;
  const int result = get_device_parameter("custom_name", type, stored, length);
  // A name longer than the field was not handed back: show the product name.
  std::memset(custom_name_, 0, sizeof custom_name_);
  // The length must be positive and at most the field size, and the first byte must be non-empty.
  // An empty stored name falls back to the product name.
  if (result == 0 && length > 0 && length <= static_cast<int>(sizeof stored) && stored[0] != '\0') {
    std::memcpy(custom_name_, stored, static_cast<std::size_t>(length));
  } else {
    std::memcpy(custom_name_, info_.product_name, sizeof custom_name_);
  }
  custom_name_[sizeof custom_name_ - 1] = '\0';
  return custom_name_;
}
