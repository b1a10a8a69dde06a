/*
 * Win32-style file, device I/O control and kernel-streaming pin calls for user-mode programs,
 * carried out over the current device port. Each opened kernel file is wrapped in a
 * device_file_object stored in the current process's handle table. Every call looks the handle up
 * through device_file, copies caller buffers into vectors for the port, and maps kernel statuses
 * back to Win32 codes. Boolean calls record failures in a per-thread last error, while the ks_
 * calls return their code directly. A handle stays bound to the port that opened it and stops
 * working once another port becomes current.
 */
#include "platform/user/file_api.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "common/status.h"
#include "platform/core/process.h"
#include "platform/user/device_port.h"

namespace user {

namespace {

// Per thread, so get_last_error reports the failure of the calling thread's own last call.
thread_local std::uint32_t last_error = 0;

// A handle's object: one open kernel file, closed when the last reference
// to the handle's object goes (close_handle or the end of the process).
class device_file_object : public platform::handle_object {
 public:
  device_file_object(device_port* port, kernel_file file) : port_(port), file_(file) {}
  ~device_file_object() override {
    // The kernel file is closed only while the port that opened it is still current; otherwise the
    // close is skipped.
    if (device_port* port = current_device_port(); port == port_) port_->close(file_);
  }
  device_port* port() const { return port_; }
  kernel_file file() const { return file_; }

 private:
  device_port* port_;
  kernel_file file_;
};

std::shared_ptr<device_file_object> device_file(handle h) {
  auto object = platform::current_process().handles().get_as<device_file_object>(h);
  // Besides a failed lookup, a handle whose port is no longer current is refused.
  if (object && object->port() != current_device_port()) return nullptr;  // the machine it belonged to is gone
  return object;
}

// Sets the thread's last error and answers false, so bool calls can end with return fail(code).
bool fail(std::uint32_t code) {
  last_error = code;
  return false;
}

// The handle table takes a reference to the object; if insertion fails, the local shared_ptr is
// the last one.
handle insert_file(device_port* port, kernel_file file) {
  auto object = std::make_shared<device_file_object>(port, file);
  const handle h = platform::current_process().handles().insert(object);
  if (h == platform::null_handle) return invalid_handle_value;  // the object closes the file
  return h;
}

}  // namespace

std::uint32_t get_last_error() { return last_error; }
void set_last_error(std::uint32_t code) { last_error = code; }

// Only open_existing is supported; the access, share and flag arguments are ignored.
handle create_file(const char* path, std::uint32_t, std::uint32_t, std::uint32_t disposition, std::uint32_t) {
  device_port* port = current_device_port();
  if (path == nullptr || disposition != open_existing) {
    fail(error_invalid_parameter);
    return invalid_handle_value;
  }
  if (port == nullptr) {
    fail(error_file_not_found);
    return invalid_handle_value;
  }
  kernel_file file = 0;
  const std::uint32_t status = port->open(platform::current_process().id(), path, &file);
  // A pending answer is refused as well as a failing one.
  if (!common::nt_success(status) || status == common::status_pending) {
    fail(common::win32_code_of(status));
    return invalid_handle_value;
  }
  const handle h = insert_file(port, file);
  // The object has already closed the file by the time insert_file returns the invalid handle.
  if (h == invalid_handle_value) fail(common::error_no_system_resources);
  return h;
}

bool device_io_control(handle device, std::uint32_t code, const void* input, std::uint32_t input_size, void* output,
                       std::uint32_t output_size, std::uint32_t* returned) {
  if (returned != nullptr) *returned = 0;
  auto file = device_file(device);
  if (!file) return fail(error_invalid_handle);
  if ((input == nullptr && input_size != 0) || (output == nullptr && output_size != 0))
    return fail(error_invalid_parameter);
  const auto* in_bytes = static_cast<const std::uint8_t*>(input);
  auto* out_bytes = static_cast<std::uint8_t*>(output);
  // The port takes vectors, so both buffers are copied; the output copy also carries the caller's
  // bytes in, as the port's contract asks.
  std::vector<std::uint8_t> in_copy(in_bytes, in_bytes + input_size);
  std::vector<std::uint8_t> out_copy(out_bytes, out_bytes + output_size);
  std::uint32_t information = 0;
  const std::uint32_t status = file->port()->io_control(file->file(), code, in_copy, out_copy, &information);
  // Output is copied back for every non-error status, even one that ends up failing below.
  const bool copy_back = !common::is_error_status(status);
  if (copy_back) {
    const std::uint32_t count =
        std::min({information, output_size, static_cast<std::uint32_t>(out_copy.size())});
    if (count > 0) std::memcpy(out_bytes, out_copy.data(), count);
    if (returned != nullptr) *returned = information;
  }
  // Pending counts as failure here; the caller gets its Win32 code in the last error.
  if (common::nt_success(status) && status != common::status_pending) {
    last_error = error_success;
    return true;
  }
  return fail(common::win32_code_of(status));
}

bool close_handle(handle h) {
  if (!platform::current_process().handles().close(h)) return fail(error_invalid_handle);
  return true;
}

// Precondition: connect is followed in memory by a ks_data_format whose format_size counts all
// bytes of the format. Codes are returned, not stored in the last error.
std::uint32_t ks_create_pin(handle filter, const ks::ks_pin_connect* connect, std::uint32_t, handle* pin) {
  if (pin != nullptr) *pin = invalid_handle_value;
  if (connect == nullptr || pin == nullptr) return error_invalid_parameter;
  auto file = device_file(filter);
  if (!file) return error_invalid_handle;
  ks::ks_data_format format;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(connect);
  std::memcpy(&format, bytes + sizeof(ks::ks_pin_connect), sizeof(format));
  // A format_size smaller than the format header itself is rejected before the copy reads that
  // many bytes.
  if (format.format_size < sizeof(format)) return error_invalid_parameter;
  // Example: a format_size of 64 copies the connect record plus 64 bytes, which is what the port
  // receives to open the pin.
  std::vector<std::uint8_t> create(bytes, bytes + sizeof(ks::ks_pin_connect) + format.format_size);
  kernel_file pin_file = 0;
  const std::uint32_t status =
      file->port()->open_pin(platform::current_process().id(), file->file(), create, &pin_file);
  if (!common::nt_success(status) || status == common::status_pending) return common::win32_code_of(status);
  *pin = insert_file(file->port(), pin_file);
  // A pin the handle table can't hold is closed by its object and reported as out of resources.
  return *pin == invalid_handle_value ? common::error_no_system_resources : error_success;
}

std::uint32_t ks_submit_frame(handle pin, std::uint32_t code, const ks::ks_stream_header& header, const void* data,
                              std::uint64_t* token) {
  // Checked before *token is cleared, so a null token is never written.
  if (token == nullptr || (data == nullptr && header.frame_extent != 0)) return error_invalid_parameter;
  *token = 0;
  auto file = device_file(pin);
  if (!file) return error_invalid_handle;
  const auto* header_bytes = reinterpret_cast<const std::uint8_t*>(&header);
  std::vector<std::uint8_t> header_copy(header_bytes, header_bytes + sizeof(header));
  const auto* data_bytes = static_cast<const std::uint8_t*>(data);
  // frame_extent bytes are read from data, so the caller's buffer must hold at least that many.
  std::vector<std::uint8_t> data_copy(data_bytes, data_bytes + header.frame_extent);
  const std::uint32_t status = file->port()->submit_frame(file->file(), code, header_copy, data_copy, token);
  // Pending and success both mean the frame was accepted; the token identifies it for
  // ks_collect_frame.
  if (status == common::status_pending || status == common::status_success) return error_success;
  return common::win32_code_of(status);
}

std::uint32_t ks_collect_frame(handle pin, std::uint64_t token, ks::ks_stream_header* header, void* data,
                               std::uint32_t capacity) {
  auto file = device_file(pin);
  if (!file) return error_invalid_handle;
  std::vector<std::uint8_t> header_copy;
  std::vector<std::uint8_t> data_copy;
  const std::uint32_t status = file->port()->collect_frame(file->file(), token, header_copy, data_copy);
  // Still queued: nothing is copied, and the caller collects again later.
  if (status == common::status_pending) return error_io_pending;
  // The header is copied only when the port returned at least a whole one.
  if (header != nullptr && header_copy.size() >= sizeof(*header)) std::memcpy(header, header_copy.data(), sizeof(*header));
  // Data beyond capacity is dropped silently; a non-error status that is not a success still
  // copies data but returns its Win32 code.
  if (data != nullptr && !common::is_error_status(status))
    std::memcpy(data, data_copy.data(), std::min<std::size_t>(capacity, data_copy.size()));
  return common::nt_success(status) ? error_success : common::win32_code_of(status);
}

}  // namespace user
