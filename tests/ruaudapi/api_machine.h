#pragma once
// A simulated machine for the device API library's tests and for the tests
// of its clients: the kernel driver loaded through Plug and Play with test
// devices that report a hardware identity, a serial and a product name,
// each publishing a wave-output filter (audio kind) and a MIDI-input filter
// (MIDI kind), plus a foreign driver's device whose filters answer no
// private request.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/product_identity.h"
#include "platform/ks/pnp_manager.h"
#include "tests/usb/test_device.h"

namespace ruaudapi_test {

// What a direct-stream client (the ASIO driver) sees of an audio
// interface: by default what the test device answers (no channels, request
// 11 refused, request 14's one-byte answer).
struct direct_stream_script {
  std::uint32_t input_channels = 0;
  std::uint32_t output_channels = 0;
  std::uint32_t sample_formats = 0;  // sample-format bits
  // Request 11's answer; none: refused.
  std::optional<common::buffer_limits_request> buffer_limits;
  // Request 14 answers the engine's current rate and the channel counts.
  bool answers_format_check = false;
};

class identity_device;

struct device_config {
  std::string instance_id;            // "USB\VID_F1E7&PID_0390\<serial>"
  std::string serial = "SERIAL01/1";  // device_info's serial text
  // The USB ids, which make device_info's hardware identity.
  std::uint16_t vendor_id = common::supported_usb_vendor_id;
  std::uint16_t product_id = common::supported_usb_product_id;
  std::string product = "M9v";
  direct_stream_script direct_stream;
  // Makes the device object (an identity_device when empty).
  std::function<std::unique_ptr<identity_device>(const device_config&)> make;
};

// The test device with its identity from the configuration, counting the
// private requests that reach it.
class identity_device : public usb_test::test_device, public usb::direct_stream_services {
 public:
  using nt_status = common::nt_status;
  explicit identity_device(device_config config);

  nt_status control_dispatch(usb::FilterContext& session, usb::stream_engine& engine, std::uint32_t code,
                             const std::uint8_t* payload, std::uint8_t* output, std::uint32_t payload_length,
                             std::uint32_t output_length, std::uint32_t& returned) override;

  nt_status get_buffer_limits(std::uint32_t rate_bit, std::uint32_t& minimum, std::uint32_t& maximum,
                              std::uint32_t& preferred, std::uint32_t& granularity) override;
  void get_device_info(const usb::stream_engine& engine, common::device_info& info) override;
  nt_status create_buffers(usb::FilterContext& session, usb::stream_engine& engine, const std::uint8_t* record,
                           std::uint8_t* answer) override;
  nt_status release_buffers(usb::FilterContext& session, const std::uint8_t* record) override;
  void check_format(usb::stream_engine& engine, const std::uint8_t* record, std::uint8_t* answer) override;

  // The payload of the last private request.
  std::vector<std::uint8_t> last_payload();
  // The wave-output engine, which runs at the device's rate.
  usb_test::fake_engine* audio_engine();

  const device_config config;
  // Private requests that reached the device, and the last requested code.
  std::atomic<int> requests{0};
  std::atomic<std::uint32_t> last_code{0};

 private:
  std::mutex payload_mutex_;
  std::vector<std::uint8_t> last_payload_;
};

class api_machine {
 public:
  api_machine();
  ~api_machine();
  api_machine(const api_machine&) = delete;
  api_machine& operator=(const api_machine&) = delete;

  // Plugs a device of the package's driver; answers its device object.
  identity_device* plug(const device_config& config);
  // Plugs a device of another driver with audio-category filters.
  void plug_foreign(const std::string& instance_id);
  identity_device* device(const std::string& instance_id);

  // The interface paths of a device: its wave-output and MIDI-input filters.
  std::vector<std::string> paths_of(const std::string& instance_id);

  ks::pnp_manager& pnp() { return *pnp_; }

 private:
  std::unique_ptr<ks::pnp_manager> pnp_;
  bool foreign_loaded_ = false;
};

// "USB\VID_F1E7&PID_0390\<name>"
std::string usb_instance(const std::string& name);

}  // namespace ruaudapi_test
