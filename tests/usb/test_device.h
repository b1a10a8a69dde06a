#pragma once
// A device for the driver's tests: an AudioDevice with fake engines, fake
// workers behind the requests of other driver parts, parameters in the test
// machine's registry, and a helper that sends private requests through the
// property handler as a client would.

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/bounded_text.h"
#include "common/control_request.h"
#include "common/records.h"
#include "common/sample_rates.h"
#include "platform/core/process.h"
#include "platform/kernel/user_event.h"
#include "usb/audio_device.h"
#include "usb/device_naming.h"
#include "usb/private_property_handler.h"
#include "usb/usb_audio_device.h"

namespace usb_test {

using common::nt_status;

inline constexpr std::u16string_view service_key_path =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\YLM9VP34EAudioSrv";
inline constexpr std::u16string_view device_key_path =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\USB\\VID_F1E7&PID_0390\\1\\Device Parameters";

// Creates both parameter keys and points the driver at its service key.
void create_parameter_keys();

class fake_engine : public usb::stream_engine {
 public:
  fake_engine(std::uint32_t kind, std::uint32_t rates, std::uint32_t rate, bool isochronous)
      : kind_(kind), rates_(rates), rate_(rate), isochronous_(isochronous) {}
  // Runs at rate_hz from now on.
  void set_rate(std::uint32_t rate_hz) { rate_ = rate_hz; }
  std::uint32_t filter_kind() const override { return kind_; }
  void fill_device_info(common::device_info& info) const override {
    info.kind = isochronous_ ? common::engine_kind_audio : common::engine_kind_midi;
    info.rate_mask = rates_;
  }
  std::uint32_t rate_mask() const override { return rates_; }
  std::uint32_t current_rate() const override { return rate_; }
  std::atomic<bool> streaming{false};
  bool is_isochronous_audio() const override { return isochronous_; }
  nt_status apply_format(const usb::format_record&) override { return common::status_reset_needed; }
  std::uint32_t engine_kind() const override {
    return isochronous_ ? usb::engine_kind_isochronous : usb::engine_kind_usb_midi;
  }
  std::uint32_t frames_per_transfer() const override { return rate_ / 100; }
  nt_status start() override { return common::status_success; }
  void stop() override {}
  nt_status set_sampling_frequency(std::uint32_t rate_hz) override {
    rate_ = rate_hz;
    return common::status_success;
  }

 private:
  std::uint32_t kind_, rates_;
  std::atomic<std::uint32_t> rate_;
  bool isochronous_;
};

std::shared_ptr<fake_engine> wave_out_engine();  // 44100 and 48000
std::shared_ptr<fake_engine> midi_in_engine();   // no rates

// When the fake workers and their queues ended, seen from outside the device.
struct teardown_record {
  std::atomic<bool> workers_gone{false};
  std::atomic<int> queues_ended{0};
  std::atomic<int> queues_ended_after_workers{0};
};

class fake_queue : public usb::notification_queue {
 public:
  fake_queue(std::deque<std::vector<std::uint8_t>>& messages, std::mutex& mutex,
             std::shared_ptr<teardown_record> teardown)
      : messages_(messages), mutex_(mutex), teardown_(std::move(teardown)) {}
  ~fake_queue() override {
    teardown_->queues_ended.fetch_add(1);
    if (teardown_->workers_gone) teardown_->queues_ended_after_workers.fetch_add(1);
  }
  nt_status take(std::uint8_t* out, std::uint32_t capacity, std::uint32_t& length) override;
  // Every fake queue shares one message list: a broadcast reaches it once per queue.
  nt_status post(const std::uint8_t* bytes, std::uint32_t length) override;

 private:
  std::deque<std::vector<std::uint8_t>>& messages_;
  std::mutex& mutex_;
  std::shared_ptr<teardown_record> teardown_;
};

struct fake_workers : usb::notification_services, usb::sysex_output, usb::group_services,
                      usb::direct_stream_services {
  ~fake_workers() override { teardown->workers_gone = true; }
  std::shared_ptr<teardown_record> teardown = std::make_shared<teardown_record>();
  nt_status direct_stream_answer = common::status_success;
  nt_status create_buffers(usb::FilterContext&, usb::stream_engine&, const std::uint8_t*, std::uint8_t*) override {
    return direct_stream_answer;
  }
  nt_status release_buffers(usb::FilterContext&, const std::uint8_t*) override { return direct_stream_answer; }
  void check_format(usb::stream_engine&, const std::uint8_t*, std::uint8_t* answer) override { answer[0] = 0x77; }

  // Tests that read from other threads queue through queue_message.
  std::deque<std::vector<std::uint8_t>> messages;
  std::mutex messages_mutex;
  std::vector<std::shared_ptr<platform::kernel::user_event>> events;  // under messages_mutex
  std::vector<std::uint8_t> sent;

  // Queues a message and sets the event of every queue made so far.
  void queue_message(std::vector<std::uint8_t> message) {
    std::lock_guard lock(messages_mutex);
    messages.push_back(std::move(message));
    for (auto& event : events) event->set();
  }
  std::uint32_t next_token = 7;
  std::vector<std::uint32_t> left;

  bool out_of_memory = false;  // the next queues cannot be allocated
  nt_status create_queue(usb::FilterContext&, std::uint32_t event_handle,
                         std::unique_ptr<usb::notification_queue>& queue) override {
    if (out_of_memory) return common::status_insufficient_resources;
    // Hold the caller's event, as the kernel does, so queued messages wake it.
    std::shared_ptr<platform::kernel::user_event> event;
    if (platform::kernel::reference_user_event(platform::current_process(), event_handle, event) ==
        common::status_success) {
      std::lock_guard lock(messages_mutex);
      events.push_back(std::move(event));
    }
    queue = std::make_unique<fake_queue>(messages, messages_mutex, teardown);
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
  usb::request_workers table() { return {this, this, this, this}; }
};

// The USB device over stand-in bus traffic: hardware init reports a device
// descriptor and strings, and streaming "parses" by keeping the engines it
// has (or, with publish_filters, creating a wave output and a MIDI input
// engine with filters at the first start) and running them at the
// configured rate.
class test_device : public usb::UsbAudioDevice {
 public:
  test_device();
  ~test_device() override;
  // Filters without pins for the fake engines.
  nt_status create_filter(const std::shared_ptr<usb::stream_engine>& engine) override;

  nt_status hardware_init() override;
  void hardware_release() override;
  nt_status get_buffer_limits(std::uint32_t, std::uint32_t&, std::uint32_t&, std::uint32_t&, std::uint32_t&) override {
    return common::status_device_failure;
  }
  nt_status get_streaming_status(common::streaming_status_t&) override { return common::status_success; }
  nt_status start() override;
  void stop() override;

  using UsbAudioDevice::status_block_;

  // What the device did, in order ("start@0", "stop@1", ...).
  std::vector<std::string> log;
  // Reset stage 3 starts that have run.
  std::atomic<int> completed_resets{0};
  nt_status start_answer = common::status_success;
  // The device descriptor and strings that hardware init reads.
  common::device_info_usb descriptor{0xF1E7, 0x0390, 0x0100, 0x0110, 0, 0, 0, 64, 1, 0};
  std::u16string manufacturer = u"YELT";
  std::u16string product = u"M9v";
  std::u16string serial = u"SERIAL01/1";
  bool has_client = false;
  // At the first start: a wave output and a MIDI input engine with filters.
  bool publish_filters = false;
  fake_workers workers_fake;

 protected:
  nt_status start_streaming() override;
  void stop_streaming() override;
  bool has_device_client() const override { return has_client; }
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
  // For a device destroyed with the session open: the handle is never closed.
  void abandon() { open_ = false; }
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
