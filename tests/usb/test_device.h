#pragma once
// A device for the driver's tests: an AudioDevice with fake engines, fake
// workers behind the requests of other driver parts, parameters in the test
// machine's registry, and a helper that sends private requests through the
// property handler as a client would.

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/bounded_text.h"
#include "common/control_request.h"
#include "common/records.h"
#include "common/sample_rates.h"
#include "usb/audio_device.h"
#include "usb/device_naming.h"
#include "usb/private_property_handler.h"
#include "usb/usb_device_parameters.h"

namespace usb_test {

using common::nt_status;

inline constexpr std::u16string_view service_key_path =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\ylm9p3au";
inline constexpr std::u16string_view device_key_path =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\USB\\VID_F1E7&PID_0390\\1\\Device Parameters";

// Creates both parameter keys and points the driver at its service key.
void create_parameter_keys();

class fake_engine : public usb::stream_engine {
 public:
  fake_engine(std::uint32_t kind, std::uint32_t rates, std::uint32_t rate, bool isochronous)
      : kind_(kind), rates_(rates), rate_(rate), isochronous_(isochronous) {}
  std::uint32_t filter_kind() const override { return kind_; }
  void fill_device_info(common::device_info& info) const override {
    info.kind = isochronous_ ? common::engine_kind_audio : common::engine_kind_midi;
    info.rate_mask = rates_;
  }
  std::uint32_t rate_mask() const override { return rates_; }
  std::uint32_t current_rate() const override { return rate_; }
  bool is_isochronous_audio() const override { return isochronous_; }

 private:
  std::uint32_t kind_, rates_, rate_;
  bool isochronous_;
};

std::shared_ptr<fake_engine> wave_out_engine();  // 44100 and 48000
std::shared_ptr<fake_engine> midi_in_engine();   // no rates

class fake_queue : public usb::notification_queue {
 public:
  explicit fake_queue(std::deque<std::vector<std::uint8_t>>& messages) : messages_(messages) {}
  nt_status take(std::uint8_t* out, std::uint32_t capacity, std::uint32_t& length) override;

 private:
  std::deque<std::vector<std::uint8_t>>& messages_;
};

struct fake_workers : usb::notification_services, usb::sysex_output, usb::group_services {
  std::deque<std::vector<std::uint8_t>> messages;
  std::vector<std::uint8_t> sent;
  std::uint32_t next_token = 7;
  std::vector<std::uint32_t> left;

  nt_status create_queue(usb::FilterContext&, std::uint32_t, std::unique_ptr<usb::notification_queue>& queue) override {
    queue = std::make_unique<fake_queue>(messages);
    return common::status_success;
  }
  nt_status send(const std::uint8_t* bytes, std::uint32_t length) override {
    sent.assign(bytes, bytes + length);
    return common::status_success;
  }
  nt_status join(std::uint32_t& token) override {
    if (token == 0) token = next_token++;
    return common::status_success;
  }
  nt_status leave(std::uint32_t token) override {
    left.push_back(token);
    return common::status_success;
  }
  nt_status get_status(std::uint32_t, std::uint32_t, common::device_status_t*, std::uint32_t& written) override {
    written = 0;
    return common::status_success;
  }
  usb::request_workers table() { return {nullptr, this, this, this}; }
};

class test_device : public usb::AudioDevice {
 public:
  test_device();
  ~test_device() override;

  nt_status hardware_init() override;
  void hardware_release() override;
  void load_parameters(std::uint32_t mask) override;
  void purge_engines() override;
  nt_status get_buffer_limits(std::uint32_t, std::uint32_t&, std::uint32_t&, std::uint32_t&, std::uint32_t&) override {
    return common::status_device_failure;
  }
  nt_status get_device_name(char16_t (&name)[64]) override;
  nt_status set_device_parameter(std::string_view name, std::uint32_t type, const std::uint8_t* data,
                                 std::uint32_t length) override;
  nt_status get_parameter_descriptor(std::uint32_t kind, std::uint32_t index,
                                     common::ru_param_descriptor& descriptor) override;
  nt_status vendor_request_dispatch(usb::FilterContext& session, usb::stream_engine& engine,
                                    const std::uint8_t* payload, std::uint8_t* output, std::uint32_t payload_length,
                                    std::uint32_t output_length, std::uint32_t& returned) override;
  nt_status get_group_status(std::uint32_t, std::uint32_t, common::device_status_t*, std::uint32_t&) override {
    return common::status_unsuccessful;
  }
  nt_status get_streaming_status(common::streaming_status_t&) override { return common::status_success; }
  nt_status set_samplerate(usb::stream_engine& engine, std::uint32_t rate_hz) override;
  nt_status start() override;
  void stop() override;
  void set_power(std::uint32_t new_state, std::uint32_t old_state) override {
    run_power_change(new_state, old_state);
  }
  nt_status control_dispatch(usb::FilterContext& session, usb::stream_engine& engine, std::uint32_t code,
                             const std::uint8_t* payload, std::uint8_t* output, std::uint32_t payload_length,
                             std::uint32_t output_length, std::uint32_t& returned) override;

  // What the fake hardware did, in order ("start", "stop@1", ...).
  std::vector<std::string> log;
  nt_status start_answer = common::status_success;
  std::u16string product = u"M9v";
  bool has_client = false;
  // At the first start: a wave output and a MIDI input engine with filters.
  bool publish_filters = false;
  std::uint32_t status_block[10] = {};
  usb::usb_param_values live{usb::usb_device_param_table()};
  fake_workers workers_fake;

 protected:
  std::span<const usb::ParamTableEntry> device_parameter_defaults() const override {
    return usb::usb_device_param_table();
  }
  std::span<const usb::ParamTableEntry> driver_parameter_defaults() const override {
    return usb::driver_param_table();
  }
};

// A request's answer as the handler gave it.
struct answer {
  nt_status status;
  std::uint32_t returned;
  std::vector<std::uint8_t> output;
};

// A session on a started device, and the request path of a client.
class client {
 public:
  client(usb::AudioDevice& device, std::shared_ptr<usb::stream_engine> engine);
  ~client();
  client(const client&) = delete;
  client& operator=(const client&) = delete;

  // Sends payload as a get of the private property; the output starts as a
  // copy of the payload, as buffered I/O hands it over.
  answer send(std::uint32_t code, std::vector<std::uint8_t> payload);
  // The raw form: any header, any lengths.
  answer send_raw(const common::control_request_header& header, std::uint32_t input_length,
                  std::uint32_t output_length, const std::vector<std::uint8_t>& payload = {});

  template <typename Record>
  answer send_record(std::uint32_t code, const Record& record) {
    std::vector<std::uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return send(code, bytes);
  }

  void close();
  std::uint32_t session_id() const { return binding_.session_id; }

 private:
  usb::filter_binding binding_;
  usb::AudioDevice& device_;
  bool open_ = false;
};

template <typename Record>
Record record_of(const answer& a) {
  Record record{};
  std::memcpy(&record, a.output.data(), std::min(a.output.size(), sizeof record));
  return record;
}

std::vector<std::uint8_t> parameter_payload(std::uint32_t op, const std::string& name, std::uint32_t type,
                                            const std::vector<std::uint8_t>& data, std::uint32_t extra = 0);
std::vector<std::uint8_t> dword_bytes(std::uint32_t value);

}  // namespace usb_test
