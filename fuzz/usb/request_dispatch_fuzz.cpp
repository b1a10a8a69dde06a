// Private requests of any code, header and length through the property
// handler and the device's request table.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "common/control_request.h"
#include "usb/audio_device.h"
#include "usb/parameter_tables.h"
#include "usb/private_property_handler.h"
#include "usb/vendor_request.h"

namespace {

using common::nt_status;

class fuzz_engine : public usb::stream_engine {
 public:
  std::uint32_t filter_kind() const override { return usb::filter_kind_wave_out; }
  void fill_device_info(common::device_info& info) const override { info.kind = common::engine_kind_audio; }
  std::uint32_t rate_mask() const override { return 0x6; }
  std::uint32_t current_rate() const override { return 44100; }
  bool is_isochronous_audio() const override { return true; }
};

class fuzz_queue : public usb::notification_queue {
 public:
  nt_status take(std::uint8_t* out, std::uint32_t capacity, std::uint32_t& length) override {
    static const std::uint8_t message[] = {0xF0, 0x7D, 0x7F, 0x10, 0x01, 0xF7};
    if (capacity < sizeof message) return common::status_buffer_too_small;
    std::memcpy(out, message, sizeof message);
    length = sizeof message;
    return common::status_success;
  }
};

struct fuzz_workers : usb::notification_services, usb::sysex_output, usb::group_services,
                      usb::direct_stream_services {
  nt_status create_queue(usb::FilterContext&, std::uint32_t, std::unique_ptr<usb::notification_queue>& q) override {
    q = std::make_unique<fuzz_queue>();
    return common::status_success;
  }
  nt_status send(const std::uint8_t* bytes, std::uint32_t length) override {
    volatile std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < length; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return common::status_success;
  }
  nt_status join(std::uint32_t& token) override {
    if (token == 0) token = 9;
    return common::status_success;
  }
  nt_status leave(std::uint32_t) override { return common::status_success; }
  nt_status get_status(std::uint32_t, std::uint32_t count, common::device_status_t* entries,
                       std::uint32_t& written) override {
    written = count > 2 ? 2 : count;
    std::memset(entries, 0x5A, sizeof(common::device_status_t) * written);
    return common::status_success;
  }
  nt_status create_buffers(usb::FilterContext&, usb::stream_engine&, const std::uint8_t* record,
                           std::uint8_t* answer) override {
    std::memcpy(answer, record, usb::create_buffers_record_size);
    return common::status_success;
  }
  nt_status release_buffers(usb::FilterContext&, const std::uint8_t*) override { return common::status_success; }
  void check_format(usb::stream_engine&, const std::uint8_t* record, std::uint8_t* answer) override {
    std::memcpy(answer, record, usb::check_format_record_size);
  }
};

// Parameters stay in memory so that the fuzzer needs no machine.
class fuzz_device : public usb::AudioDevice {
 public:
  fuzz_device() {
    set_hardware_initialised(true);
    set_workers({&workers, &workers, &workers, &workers});
  }
  nt_status hardware_init() override { return common::status_success; }
  void hardware_release() override {}
  void load_parameters(std::uint32_t) override {}
  void purge_engines() override {}
  nt_status get_buffer_limits(std::uint32_t, std::uint32_t&, std::uint32_t&, std::uint32_t&, std::uint32_t&) override {
    return common::status_device_failure;
  }
  nt_status get_device_parameter(std::string_view, std::uint32_t, std::uint8_t* data, std::uint32_t capacity,
                                 std::uint32_t& type, std::uint32_t& length) override {
    type = common::parameter_type_bytes;
    length = 148;
    if (capacity >= length) std::memset(data, 0x33, length);
    return common::status_success;
  }
  nt_status get_driver_parameter(std::string_view name, std::uint32_t requested, std::uint8_t* data,
                                 std::uint32_t capacity, std::uint32_t& type, std::uint32_t& length) override {
    return get_device_parameter(name, requested, data, capacity, type, length);
  }
  nt_status set_device_parameter(std::string_view, std::uint32_t, const std::uint8_t* data,
                                 std::uint32_t length) override {
    volatile std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < length; ++i) sum = static_cast<std::uint8_t>(sum + data[i]);
    return common::status_success;
  }
  nt_status set_driver_parameter(std::string_view name, std::uint32_t type, const std::uint8_t* data,
                                 std::uint32_t length) override {
    return set_device_parameter(name, type, data, length);
  }
  nt_status delete_device_parameter(std::string_view) override { return common::status_success; }
  nt_status delete_driver_parameter(std::string_view) override { return common::status_success; }
  nt_status get_parameter_descriptor(std::uint32_t kind, std::uint32_t index,
                                     common::ru_param_descriptor& descriptor) override {
    return usb::get_usb_parameter_descriptor(kind, index, descriptor);
  }
  nt_status vendor_request_dispatch(usb::FilterContext& session, usb::stream_engine&, const std::uint8_t* payload,
                                    std::uint8_t* output, std::uint32_t payload_length, std::uint32_t output_length,
                                    std::uint32_t& returned) override {
    return usb::dispatch_usb_vendor_request(session, &workers, status_block, payload, output, payload_length,
                                            output_length, returned);
  }
  nt_status get_group_status(std::uint32_t, std::uint32_t, common::device_status_t*, std::uint32_t&) override {
    return common::status_unsuccessful;
  }
  nt_status get_streaming_status(common::streaming_status_t&) override { return common::status_success; }

  fuzz_workers workers;
  std::uint32_t status_block[usb::device_status_words] = {};
};

constexpr std::uint32_t codes[] = {1,  2,  3,  4,  5,  6,  7,  10, 11, 12, 13, 14, 20,    21, 22,
                                   23, 24, 30, 40, 50, 51, 52, 53, 100, 101, 10000, 0, 0xFFFFFFFF};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static fuzz_device device;
  static auto engine = std::make_shared<fuzz_engine>();
  static usb::filter_binding binding = [] {
    device.add_engine(engine);
    usb::filter_binding b{&device, 0};
    device.open_session(engine, 0, b.session_id);
    return b;
  }();

  const std::uint8_t selector = data[0];
  const std::uint8_t variant = data[1];
  data += 2;
  size -= 2;

  // Fresh session state now and then, so register/unregister and groups both run.
  if (variant & 0x80) {
    device.close_session(binding.session_id);
    device.open_session(engine, 0, binding.session_id);
  }

  auto header = common::make_control_request_header(codes[selector % std::size(codes)], 0);
  if (variant & 0x01) header.flags = variant >> 4;
  if (variant & 0x02) header.guard_word ^= 1;
  std::vector<std::uint8_t> input(sizeof header + size + common::request_trailer_size, 0);
  std::memcpy(input.data(), &header, sizeof header);
  if (size) std::memcpy(input.data() + sizeof header, data, size);
  // Usually the lengths agree; sometimes the output is a little off.
  std::size_t output_size = size;
  if (variant & 0x04) {
    const std::size_t delta = variant >> 4;
    output_size = size + delta >= 8 ? size + delta - 8 : 0;
  }
  std::vector<std::uint8_t> output(output_size);
  if (size && output_size) std::memcpy(output.data(), data, std::min(size, output_size));
  std::uint32_t input_length = static_cast<std::uint32_t>(input.size());
  if (variant & 0x08) input_length = static_cast<std::uint32_t>(std::min<std::size_t>(input.size(), variant >> 2));

  std::uint32_t returned = 0;
  usb::private_property_handler(&binding, input.data(), input_length, output.data(),
                                static_cast<std::uint32_t>(output.size()), returned);
  if (returned > output.size()) __builtin_trap();
  return 0;
}
