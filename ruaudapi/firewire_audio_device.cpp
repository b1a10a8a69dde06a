// The FireWire interface class: its identity record, the bus transactions
// and AV/C commands under the device's named send lock.

#include <cstdio>
#include <string>

#include "common/bounded_text.h"
#include "common/records.h"
#include "platform/core/clock.h"
#include "platform/core/process.h"
#include "platform/core/status.h"
#include "platform/objects/objects.h"
#include "ruaudapi/firewire_requests.h"
#include "ruaudapi/send_record.h"

namespace objects = platform::objects;

namespace {

// How long take_avc_send_lock waits for another holder of the send lock.
constexpr std::uint32_t avc_send_lock_wait_ms = 5000;

// The object's own requests, through its transport.
class device_transport final : public ruaudapi::firewire_transport {
 public:
  explicit device_transport(iAudioDevice& device) : device_(device) {}
  int request(std::uint32_t number, void* record, int length, int& returned) override {
    return device_.ctrl(ruaudapi::get_request(number), record, length, returned);
  }
  void pause_ms(std::uint32_t ms) override { platform::the_clock().sleep_ms(ms); }

 private:
  iAudioDevice& device_;
};

// "DEVICE_AVC_SEND::<serial>", cut to the 64-byte field every process
// builds it in. The serial comes from the device: the name is an opaque key.
std::string avc_send_lock_name(const device_info& info) {
  // snprintf cuts the name to 63 characters plus its NUL, matching the 64-byte field.
  char name[64];
  std::snprintf(name, sizeof name, "%s::%s", "DEVICE_AVC_SEND", common::copy_text_out(info.serial_number).c_str());
  return name;
}

}  // namespace

i1394AudioDevice::i1394AudioDevice() = default;

i1394AudioDevice::~i1394AudioDevice() { i1394AudioDevice::close(); }

// The base open runs first, then the FireWire record is read. A failed read closes the whole
// device, so no half-open object remains.
int i1394AudioDevice::open(const char* path, const char* client_id, DeviceNotificationHandler* handler) {
  if (const int result = iAudioDevice::open(path, client_id, handler); result != 0) return result;
  if (const int result = get_info(&info_1394_); result != 0) {
    close();
    return result;
  }
  return 0;
}

int i1394AudioDevice::close() {
  // The send lock is let go before the base close clears the device record it was named from.
  free_avc_send_lock();
  return iAudioDevice::close();
}

int i1394AudioDevice::vendor() { return static_cast<int>(info_1394_.vendor); }
int i1394AudioDevice::model() { return static_cast<int>(info_1394_.model); }

int i1394AudioDevice::get_info(device_info_1394* info) {
  if (info == nullptr) return ruapi_error_null_argument;
  // The record is read into a local copy, and the caller's copy is written only on success.
  device_info_1394 record{};
  const int result = ruaudapi::send_record(*this, common::ctrl_1394_info, record);
  if (result == 0) *info = record;
  return result;
}

// The offset is passed as an unsigned register offset with an empty bus address.
int i1394AudioDevice::read_csr(int offset, std::uint32_t* words, int length) {
  device_transport transport(*this);
  return ruaudapi::bus_read(transport, common::bus_op_read_register, static_cast<std::uint32_t>(offset), {}, length,
                            words);
}

int i1394AudioDevice::write_csr(int offset, std::uint32_t* words, int length) {
  device_transport transport(*this);
  return ruaudapi::bus_write(transport, common::bus_op_write_register, static_cast<std::uint32_t>(offset), {},
                             length, words);
}

int i1394AudioDevice::async_read(RU1394_ADDRESS address, int length, void* data) {
  device_transport transport(*this);
  // Asynchronous transfers pass offset 0 and use the bus address instead.
  return ruaudapi::bus_read(transport, common::bus_op_async_read, 0, address, length, data);
}

int i1394AudioDevice::async_write(RU1394_ADDRESS address, int length, void* data) {
  device_transport transport(*this);
  return ruaudapi::bus_write(transport, common::bus_op_async_write, 0, address, length, data);
}

int i1394AudioDevice::async_compare_swap(RU1394_ADDRESS address, std::uint32_t first, std::uint32_t second) {
  device_transport transport(*this);
  return ruaudapi::bus_compare_swap(transport, address, first, second);
}

// The mutex is made on first use and kept until close. Its name comes from the serial in the
// device record, and a creation failure is reported with the timeout code.
int i1394AudioDevice::take_avc_send_lock() {
  if (avc_send_lock_ == 0 &&
      objects::create_mutex(avc_send_lock_name(info()), false, avc_send_lock_) != platform::status_success) {
    avc_send_lock_ = 0;
    return ruapi_error_reset_mutex_timeout;
  }
  const std::uint32_t waited = objects::wait_one(avc_send_lock_, avc_send_lock_wait_ms);
  // An abandoned mutex counts as taken, as in the monitor's acquire.
  if (waited == platform::wait_signalled_0 || waited == platform::wait_abandoned_0) return 0;
  return ruapi_error_reset_mutex_timeout;
}

void i1394AudioDevice::free_avc_send_lock() {
  if (avc_send_lock_ == 0) return;
  // The mutex is released only when this thread holds it, then its handle is closed.
  if (objects::mutex_held_by_this_thread(avc_send_lock_)) objects::release_mutex(avc_send_lock_);
  platform::close_handle(avc_send_lock_);
  avc_send_lock_ = 0;
}

int i1394AudioDevice::send_avc_command(int first, unsigned char second, unsigned char third, void* command,
                                       int length, unsigned char& response_code, void* response,
                                       int& response_length) {
  const ruaudapi::avc_command sent{first, second, third, command, length};
  // The arguments are checked before the open state, so bad arguments are reported even on a
  // closed object.
  if (const int checked = ruaudapi::check_avc_arguments(sent, response, response_length); checked != 0)
    return checked;
  // A closed object has no serial to name the lock after.
  if (!is_open()) return ruapi_error_not_open;
  if (const int taken = take_avc_send_lock(); taken != 0) return taken;
  device_transport transport(*this);
  const int result = ruaudapi::avc_transaction(transport, sent, response_code, response, response_length);
  // The lock is released whatever the transaction's result, but its handle stays open for the next
  // command.
  objects::release_mutex(avc_send_lock_);
  return result;
}
