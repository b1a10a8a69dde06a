#pragma once
// A FireWire interface of the driver framework, as the library meets it:
// the test device with the compatible identity (so the base open passes)
// that also answers the FireWire requests (identity, bus, AV/C command and
// AV/C poll) from a script and records every such request it receives.
// Requests arrive on the caller's thread under the device's lock and
// mutex; the script and the records have a lock of their own, so tests
// may script and read from any thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "common/records.h"
#include "tests/ruaudapi/api_machine.h"

namespace ruaudapi_test {

// One answer to an AV/C poll.
struct avc_poll_answer {
  common::nt_status status = common::status_success;
  std::uint8_t response_code = 0x09;  // accepted
  std::vector<std::uint8_t> bytes;    // written to the start of the frame
  std::uint32_t length = 0;           // the answered length
};

class firewire_device : public identity_device {
 public:
  explicit firewire_device(device_config config);
  // A config that plugs a firewire_device.
  static device_config config(const std::string& instance_id, const std::string& serial);

  nt_status control_dispatch(usb::FilterContext& session, usb::stream_engine& engine, std::uint32_t code,
                             const std::uint8_t* payload, std::uint8_t* output, std::uint32_t payload_length,
                             std::uint32_t output_length, std::uint32_t& returned) override;

  // The script.
  void set_info(const common::device_info_1394& info, common::nt_status status = common::status_success);
  void set_command_status(common::nt_status status);
  // count more polls answered alike; once the script is used up, polls
  // answer a general failure.
  void queue_polls(int count, const avc_poll_answer& answer);
  void clear_polls();
  // Bus requests: the status, and the bytes a read answers (written over
  // the record's data, at most its length).
  void set_bus_answer(common::nt_status status, std::vector<std::uint8_t> data = {});
  // Runs on the requester's thread when an AV/C command arrives, before it
  // is answered.
  void on_command(std::function<void()> hook);

  // What arrived: each FireWire request's code and record, in order.
  struct received {
    std::uint32_t code;
    std::vector<std::uint8_t> record;
  };
  std::vector<received> received_requests();
  int count(std::uint32_t code);
  void forget_requests();

 private:
  nt_status answer_poll(std::uint8_t* output, std::uint32_t length, std::uint32_t& returned);
  nt_status answer_bus(std::uint8_t* output, std::uint32_t length, std::uint32_t& returned);

  std::mutex mutex_;
  common::device_info_1394 info_{};
  common::nt_status info_status_ = common::status_success;
  common::nt_status command_status_ = common::status_success;
  std::deque<avc_poll_answer> polls_;
  common::nt_status bus_status_ = common::status_success;
  std::vector<std::uint8_t> bus_data_;
  std::function<void()> on_command_;
  std::vector<received> received_;
};

}  // namespace ruaudapi_test
