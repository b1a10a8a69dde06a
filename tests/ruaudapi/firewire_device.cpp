/*
 * Scripts a FireWire device for tests: control_dispatch sends codes outside the range from
 * ctrl_1394_bus to ctrl_avc_response to identity_device, and for codes inside it records the code
 * and payload, then answers from what the script setters stored. The setters, the record readers
 * and dispatch all take mutex_, so a test may script from one thread while requests arrive on
 * another. The on_command hook is copied under the lock and called with the lock released, so the
 * hook itself can use the setters or readers. answer_poll and answer_bus run only from dispatch
 * with mutex_ held.
 */
#include "tests/ruaudapi/firewire_device.h"

#include <algorithm>
#include <cstring>

namespace ruaudapi_test {

firewire_device::firewire_device(device_config c) : identity_device(std::move(c)) {}

device_config firewire_device::config(const std::string& instance_id, const std::string& serial) {
  device_config c;
  c.instance_id = instance_id;
  c.serial = serial;
  // The machine calls make to build the plugged object, here a firewire_device made from the
  // config it is handed.
  c.make = [](const device_config& made) { return std::make_unique<firewire_device>(made); };
  return c;
}

void firewire_device::set_info(const common::device_info_1394& info, common::nt_status status) {
  std::lock_guard lock(mutex_);
  info_ = info;
  info_status_ = status;
}

void firewire_device::set_command_status(common::nt_status status) {
  std::lock_guard lock(mutex_);
  command_status_ = status;
}

void firewire_device::queue_polls(int count, const avc_poll_answer& answer) {
  std::lock_guard lock(mutex_);
  // Adds count copies to the back of the queue, and a count of 0 or less adds none; each poll
  // takes one answer from the front.
  for (int i = 0; i < count; ++i) polls_.push_back(answer);
}

void firewire_device::clear_polls() {
  std::lock_guard lock(mutex_);
  polls_.clear();
}

void firewire_device::set_bus_answer(common::nt_status status, std::vector<std::uint8_t> data) {
  std::lock_guard lock(mutex_);
  bus_status_ = status;
  bus_data_ = std::move(data);
}

void firewire_device::on_command(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  on_command_ = std::move(hook);
}

std::vector<firewire_device::received> firewire_device::received_requests() {
  std::lock_guard lock(mutex_);
  return received_;
}

// Counts only the requests recorded since the last forget_requests.
int firewire_device::count(std::uint32_t code) {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(received_.begin(), received_.end(),
                                        [code](const received& r) { return r.code == code; }));
}

void firewire_device::forget_requests() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

common::nt_status firewire_device::answer_poll(std::uint8_t* output, std::uint32_t length, std::uint32_t& returned) {
  // A poll must pass exactly one avc_request as its output; any other length answers too small and
  // leaves the queue untouched.
  if (length != sizeof(common::avc_request)) return common::status_buffer_too_small;
  if (polls_.empty()) return common::status_unsuccessful;
  const avc_poll_answer answer = polls_.front();
  polls_.pop_front();
  // A failing scripted status is returned with the output unchanged, yet the answer is still used
  // up.
  if (answer.status != common::status_success) return answer.status;
  common::avc_request record;
  // The request's own record is read first, so the fields the answer does not set keep what the
  // requester sent. The scripted bytes are clipped to the frame, and length is copied as scripted,
  // so a test can claim more bytes than the frame holds.
  std::memcpy(&record, output, sizeof record);
  if (!answer.bytes.empty())
    std::memcpy(record.frame, answer.bytes.data(), std::min(answer.bytes.size(), sizeof record.frame));
  record.length = answer.length;
  record.response_code = answer.response_code;
  std::memcpy(output, &record, sizeof record);
  returned = sizeof record;
  return common::status_success;
}

common::nt_status firewire_device::answer_bus(std::uint8_t* output, std::uint32_t length, std::uint32_t& returned) {
  // The data follows the head, so a request shorter than the head has no room for it.
  if (length < sizeof(common::bus_request_head)) return common::status_buffer_too_small;
  if (bus_status_ != common::status_success) return bus_status_;
  common::bus_request_head head;
  std::memcpy(&head, output, sizeof head);
  // Only the two read operations get the scripted bytes, written after the head and clipped to the
  // space left; for example, 8 scripted bytes with 6 bytes of room copy 6. Writes leave the output
  // as it was sent.
  const bool read = head.op == common::bus_op_read_register || head.op == common::bus_op_async_read;
  if (read && !bus_data_.empty())
    std::memcpy(output + sizeof head, bus_data_.data(), std::min<std::size_t>(bus_data_.size(), length - sizeof head));
  // On success the whole output length is reported, even when fewer data bytes were copied.
  returned = length;
  return common::status_success;
}

common::nt_status firewire_device::control_dispatch(usb::FilterContext& session, usb::stream_engine& engine,
                                                    std::uint32_t code, const std::uint8_t* payload,
                                                    std::uint8_t* output, std::uint32_t payload_length,
                                                    std::uint32_t output_length, std::uint32_t& returned) {
  if (code < common::ctrl_1394_bus || code > common::ctrl_avc_response)
    return identity_device::control_dispatch(session, engine, code, payload, output, payload_length, output_length,
                                             returned);
  returned = 0;
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    // The request is recorded before it is answered, so failed requests are counted too.
    received_.push_back({code, std::vector<std::uint8_t>(payload, payload + payload_length)});
    if (code == common::ctrl_avc_command) hook = on_command_;
  }
  if (hook) hook();
  std::lock_guard lock(mutex_);
  switch (code) {
    case common::ctrl_1394_info:
      if (info_status_ != common::status_success) return info_status_;
      // The identity answer needs an output of exactly the record's size.
      if (output_length != sizeof info_) return common::status_buffer_too_small;
      std::memcpy(output, &info_, sizeof info_);
      returned = sizeof info_;
      return common::status_success;
    case common::ctrl_avc_command:
      // returned stays 0 when the command is scripted to fail.
      if (command_status_ == common::status_success) returned = output_length;
      return command_status_;
    case common::ctrl_avc_response: return answer_poll(output, output_length, returned);
    // The codes left in the range are the bus requests.
    default: return answer_bus(output, output_length, returned);
  }
}

}  // namespace ruaudapi_test
