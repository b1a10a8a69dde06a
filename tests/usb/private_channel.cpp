/*
 * Plays the user-mode side of the driver's private channel for the tests. private_channel opens a
 * filter through ks_client and sends each request as a property whose input is the control header
 * carrying the session id, the record and a zeroed trailer; the reply is written back over the
 * record. open_session sets the session id, which every later request puts in its header.
 * notified_program wraps a channel in a simulated process and runs each call inside that process's
 * scope, so its handles and event belong to it. friendly_names reads each present interface's
 * FriendlyName value through SetupAPI and the registry.
 */
#include "tests/usb/private_channel.h"

#include <algorithm>

#include "common/bounded_text.h"
#include "common/control_request.h"
#include "common/records.h"
#include "platform/objects/objects.h"
#include "platform/registry/nt_registry.h"
#include "platform/user/setup_api.h"

namespace usb_test {

// A failed open is not thrown; the code is kept in opened, where 0 means the filter opened.
private_channel::private_channel(const std::string& path) { opened = client.open_filter(path); }

// The record is both the request body and the reply buffer, so its size bounds what the driver can
// return; count reports how many bytes came back.
std::uint32_t private_channel::request(std::uint32_t code, std::vector<std::uint8_t>& record,
                                       std::uint32_t* returned) {
  const auto header = common::make_control_request_header(code, session);
  // The buffer is zero-filled, so the trailer after the record goes out as zeros.
  std::vector<std::uint8_t> input(sizeof header + record.size() + common::request_trailer_size, 0);
  std::memcpy(input.data(), &header, sizeof header);
  std::copy(record.begin(), record.end(), input.begin() + sizeof header);
  std::uint32_t count = 0;
  const std::uint32_t result = client.property(input.data(), static_cast<std::uint32_t>(input.size()), record.data(),
                                               static_cast<std::uint32_t>(record.size()), &count);
  if (returned) *returned = count;
  return result;
}

std::uint32_t private_channel::open_session() {
  common::open_request record{};
  common::copy_text_in(record.client_identity, common::client_id_string);
  const std::uint32_t result = request(common::ctrl_open, record);
  // The session id is kept only on success; the driver identity is copied out whatever the result.
  if (result == 0) session = record.session_id;
  driver_identity = common::copy_text_out(record.driver_identity);
  return result;
}

// Each step runs only if the one before answered 0, so started_ holds the first failure or 0.
notified_program::notified_program(const char* name, const std::string& path) : process_(name) {
  platform::process_scope scope(process_);
  channel_ = std::make_unique<private_channel>(path);
  started_ = channel_->opened;
  if (started_ == 0) started_ = channel_->open_session();
  // The event is created inside the program's scope, so its handle is one of that program's.
  if (started_ == 0) started_ = platform::objects::create_event("", platform::objects::event_reset::automatic, false, event);
}

// The channel is reset inside the program's scope, so its filter handle closes as that program's.
notified_program::~notified_program() {
  platform::process_scope scope(process_);
  channel_.reset();
}

std::uint32_t notified_program::notification(std::uint32_t op, std::uint32_t event_handle) {
  platform::process_scope scope(process_);
  common::notification_request record{op, event_handle, 0};
  return channel_->request(common::ctrl_notification, record);
}

std::uint32_t notified_program::register_queue() { return notification(common::notification_op_register, event); }

// The record is the vendor header followed by capacity bytes of room. returned is used as an
// offset from the record's start, so it counts the header too: a 6-byte message needs a return of
// the header size plus 6.
std::uint32_t notified_program::receive(std::uint32_t capacity, std::vector<std::uint8_t>& message) {
  platform::process_scope scope(process_);
  std::vector<std::uint8_t> record(sizeof(common::vendor_request) + capacity, 0);
  const common::vendor_request header{common::vendor_tag_sysex, common::vendor_op_sysex_receive};
  std::memcpy(record.data(), &header, sizeof header);
  std::uint32_t returned = 0;
  const std::uint32_t result = channel_->request(common::ctrl_vendor, record, &returned);
  // Cleared first, so a failed receive leaves message empty.
  message.clear();
  if (result == 0) message.assign(record.begin() + sizeof header, record.begin() + returned);
  return result;
}

bool notified_program::woken() {
  platform::process_scope scope(process_);
  // A zero timeout polls without waiting; the event resets automatically, so a true answer also
  // clears it.
  return platform::objects::wait_one(event, 0) == platform::wait_signalled_0;
}

void notified_program::end() {
  // The process ends before the channel is reset, so its handle is already closed when the channel
  // goes.
  process_.end();
  platform::process_scope scope(process_);
  channel_.reset();  // its handle went with the process
}

std::vector<std::u16string> friendly_names(const common::guid& category) {
  namespace reg = platform::registry;
  // Only interfaces of the category that are present are enumerated.
  const auto set = user::setup_di_get_class_devs(&category, nullptr, user::digcf_deviceinterface | user::digcf_present);
  std::vector<std::u16string> names;
  user::sp_device_interface_data data{};
  // cb_size is set to the record's size before it is passed to the enumeration.
  data.cb_size = sizeof data;
  // Enumeration runs from index 0 until the call answers false.
  for (std::uint32_t i = 0; user::setup_di_enum_device_interfaces(set, nullptr, &category, i, &data); ++i) {
    const std::string path = user::setup_di_device_interface_key(set, &data);
    reg::key_handle key = 0;
    // The path is widened one char at a time; an interface whose key cannot be opened is skipped.
    if (reg::nt_open_key(key, reg::key_query_value, std::u16string(path.begin(), path.end())) != 0) continue;
    // The buffer is zero-filled and aligned for the record cast below, so the returned text ends
    // at a zero; a value that does not fit makes the query fail and the interface is skipped.
    alignas(8) std::uint8_t buffer[256] = {};
    std::uint32_t length = 0;
    if (reg::nt_query_value_key(key, u"FriendlyName", reg::key_value_partial_information, buffer, sizeof buffer,
                                &length) == 0)
      names.emplace_back(reinterpret_cast<const char16_t*>(
          reinterpret_cast<const reg::key_value_partial_information_record*>(buffer)->data));
    reg::nt_close_key(key);
  }
  user::setup_di_destroy_device_info_list(set);
  // Sorted so callers get the same order whatever the enumeration order was.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace usb_test
