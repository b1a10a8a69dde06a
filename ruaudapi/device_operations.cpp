// The device's requests: rates, clock sources, latencies, channels, input
// monitoring, notifications, information records and device groups.

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "common/records.h"
#include "common/sample_rates.h"
#include "ruaudapi/send_record.h"

using ruaudapi::send_record;

namespace {

// Keeps only the low 32 bits of the pointer value, the width of the token fields in the records.
std::uint32_t token_word(const void* token) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(token));
}

}  // namespace

// Rates ------------------------------------------------------------------------

int iAudioDevice::get_samplerate_support() {
  // Returns the driver's mask of supported rates, or 0 on failure, so a failure looks the same as
  // no supported rates.
  common::samplerate_request record{common::samplerate_op_get_mask, 0};
  if (send_record(*this, common::ctrl_samplerate, record) != 0) return 0;
  return static_cast<int>(record.value);
}

int iAudioDevice::get_samplerate() {
  common::samplerate_request record{common::samplerate_op_get, 0};
  if (send_record(*this, common::ctrl_samplerate, record) != 0) return -1;
  // The driver answers with a rate value, which is turned into the rate bit that set_samplerate
  // accepts. The result is -1 on failure.
  return static_cast<int>(common::rate_to_bit(record.value));
}

int iAudioDevice::set_samplerate(int rate_bit) {
  // The caller passes a rate bit, which is turned into the rate value before sending.
  common::samplerate_request record{common::samplerate_op_set, common::bit_to_rate(static_cast<std::uint32_t>(rate_bit))};
  return send_record(*this, common::ctrl_samplerate, record);
}

// Clock sources ----------------------------------------------------------------

int iAudioDevice::get_clocksource_support() {
  common::clocksource_request record{};
  record.op = common::clocksource_op_get_mask;
  if (send_record(*this, common::ctrl_clocksource, record) != 0) return 0;
  return static_cast<int>(record.value);
}

int iAudioDevice::get_clocksource(clock_status_t* status) {
  common::clocksource_request record{};
  record.op = common::clocksource_op_get;
  // A failure returns 0 and leaves *status untouched. A null status still reads the current
  // source.
  if (send_record(*this, common::ctrl_clocksource, record) != 0) return 0;
  if (status != nullptr) *status = record.status;
  return static_cast<int>(record.value);
}

int iAudioDevice::set_clocksource(int source) {
  common::clocksource_request record{};
  record.op = common::clocksource_op_set;
  record.value = static_cast<std::uint32_t>(source);
  return send_record(*this, common::ctrl_clocksource, record);
}

int iAudioDevice::describe_clocksource(int source, char* name) {
  if (name == nullptr) return ruapi_error_null_argument;
  common::clocksource_request record{};
  record.op = common::clocksource_op_get_name;
  record.value = static_cast<std::uint32_t>(source);
  const int result = send_record(*this, common::ctrl_clocksource, record);
  // The whole name field is copied, not just the text up to its NUL, so name must have room for
  // sizeof record.name bytes.
  if (result == 0) std::memcpy(name, record.name, sizeof record.name);
  return result;
}

// Streaming details ------------------------------------------------------------

int iAudioDevice::set_input_monitoring(int a, int b, int c, int d, int e) {
  // The five values fill the record's array in the order given.
  common::input_monitoring_request record{{a, b, c, d, e}};
  return send_record(*this, common::ctrl_input_monitoring, record);
}

int iAudioDevice::get_latencies(latency_info_t* latencies) {
  if (latencies == nullptr) return ruapi_error_null_argument;
  common::latency_info_t record{};
  const int result = send_record(*this, common::ctrl_latencies, record);
  // The caller's record is written only when the request succeeds; on failure it keeps its old
  // contents.
  if (result == 0) *latencies = record;
  return result;
}

int iAudioDevice::describe_channel(int index, channel_info_t* info) {
  if (info == nullptr) return ruapi_error_null_argument;
  common::channel_info_request record{};
  record.channel_index = static_cast<std::uint32_t>(index);
  const int result = send_record(*this, common::ctrl_describe_channel, record);
  if (result == 0) *info = record.info;
  return result;
}

int iAudioDevice::get_streaming_status(streaming_status_t* status) {
  if (status == nullptr) return ruapi_error_null_argument;
  common::streaming_status_t record{};
  const int result = send_record(*this, common::ctrl_streaming_status, record);
  if (result == 0) *status = record;
  return result;
}

// Information ------------------------------------------------------------------

int iAudioDevice::get_driver_info(driver_info* info) {
  if (info == nullptr) return ruapi_error_null_argument;
  // The caller's record is sent and filled directly, with no local copy.
  return send_record(*this, common::ctrl_driver_info, *info);
}

int iAudioDevice::get_device_info_ex(device_info_ex* info) {
  if (info == nullptr) return ruapi_error_null_argument;
  return send_record(*this, common::ctrl_device_info_ex, *info);
}

// Vendor requests and notifications --------------------------------------------

int iAudioDevice::vendor_specific_request(void* record, int* length) {
  if (length == nullptr) return ruapi_error_null_argument;
  int returned = 0;
  // On entry *length is the size of the record sent, and on success it becomes the driver's byte
  // count. A negative length is rejected by ctrl.
  const int result = ctrl(ruaudapi::get_request(common::ctrl_vendor), record, *length, returned);
  if (result == 0) *length = returned;
  return result;
}

int iAudioDevice::register_notification(void* event, int arg) {
  // Only the low 32 bits of the event pointer reach the driver, beside arg.
  common::notification_request record{common::notification_op_register, token_word(event), arg};
  return send_record(*this, common::ctrl_notification, record);
}

int iAudioDevice::unregister_notification() {
  common::notification_request record{common::notification_op_unregister, 0, 0};
  return send_record(*this, common::ctrl_notification, record);
}

// Device groups ----------------------------------------------------------------

int iAudioDevice::join(void** token) {
  if (token == nullptr) return ruapi_error_null_argument;
  // *token is both sent and replaced. On success it holds the driver's 32-bit token widened back
  // to a pointer.
  common::group_token_request record{token_word(*token)};
  const int result = send_record(*this, common::ctrl_join, record);
  if (result == 0) *token = reinterpret_cast<void*>(static_cast<std::uintptr_t>(record.token));
  return result;
}

int iAudioDevice::release(void* token) {
  common::group_token_request record{token_word(token)};
  return send_record(*this, common::ctrl_release, record);
}

int iAudioDevice::get_status(void* token, int* count, device_status_t* entries) {
  // A negative count is reported with the same code as a null pointer.
  if (token == nullptr || count == nullptr || *count < 0) return ruapi_error_null_argument;
  const int wanted = *count;
  // A count of 0 asks only for the number of entries. The record holds the head and one empty
  // entry, 56 bytes in all, and *count receives the driver's count.
  if (wanted == 0) {
    struct {
      common::group_status_request head;
      device_status_t entry;
    } record{{0, token_word(token)}, {}};
    static_assert(sizeof record == 56);
    const int result = send_record(*this, common::ctrl_get_status, record);
    if (result == 0) *count = static_cast<int>(record.head.count);
    return result;
  }
  if (entries == nullptr) return ruapi_error_null_argument;
  constexpr int head_size = sizeof(common::group_status_request);
  constexpr int entry_size = sizeof(device_status_t);
  constexpr int max_entries = (std::numeric_limits<int>::max() - 39 - head_size) / entry_size;
  // Bounding wanted this way keeps entry_size * wanted plus head_size within int at the size
  // computation below.
  if (wanted > max_entries) return ruapi_error_invalid_parameter;
  const int size = head_size + entry_size * wanted;
  // The buffer is zero-filled, and the head with the wanted count and token goes at its start.
  std::unique_ptr<std::uint8_t[]> record(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]());
  if (!record) return ruapi_error_no_memory;
  const common::group_status_request head{static_cast<std::uint32_t>(wanted), token_word(token)};
  std::memcpy(record.get(), &head, sizeof head);
  int returned = 0;
  const int result = ctrl(ruaudapi::get_request(common::ctrl_get_status), record.get(), size, returned);
  if (result != 0) return result;
  // The answer must fill the whole buffer. A short answer leaves entries and *count untouched.
  if (returned != size) return ruapi_error_invalid_parameter;
  // On this path *count is not changed; the wanted entries after the head are copied out.
  std::memcpy(entries, record.get() + head_size, static_cast<std::size_t>(entry_size) * static_cast<std::size_t>(wanted));
  return 0;
}
