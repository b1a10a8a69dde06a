#include "tests/usb/test_device.h"

#include <algorithm>

#include "platform/registry/nt_registry.h"
#include "usb/driver_globals.h"
#include "usb/parameter_tables.h"
#include "usb/vendor_request.h"

namespace usb_test {
namespace reg = platform::registry;

void create_parameter_keys() {
  for (std::u16string_view path : {service_key_path, device_key_path}) {
    reg::key_handle key = 0;
    std::u16string relative(path.substr(std::u16string_view(u"\\Registry\\Machine\\").size()));
    reg::create_key(reg::local_machine_key, relative, reg::key_all_access, reg::create_mode::with_missing_parents, key,
                    nullptr);
    reg::close_key(key);
  }
  usb::the_driver().set_service_key_path(std::u16string(service_key_path));
}

std::shared_ptr<fake_engine> wave_out_engine() {
  return std::make_shared<fake_engine>(usb::filter_kind_wave_out, common::rate_bit_44100 | common::rate_bit_48000,
                                       44100, true);
}

std::shared_ptr<fake_engine> midi_in_engine() {
  return std::make_shared<fake_engine>(usb::filter_kind_midi_in, 0, 0, false);
}

nt_status fake_queue::take(std::uint8_t* out, std::uint32_t capacity, std::uint32_t& length) {
  if (messages_.empty()) return common::status_nothing_queued;
  const auto& message = messages_.front();
  if (message.size() > capacity) return common::status_buffer_too_small;
  std::copy(message.begin(), message.end(), out);
  length = static_cast<std::uint32_t>(message.size());
  messages_.pop_front();
  return common::status_success;
}

test_device::test_device() {
  set_device_key_path(std::u16string(device_key_path));
  set_workers(workers_fake.table());
}

test_device::~test_device() = default;

nt_status test_device::hardware_init() {
  set_hardware_initialised(true);
  return common::status_success;
}

void test_device::hardware_release() { set_hardware_initialised(false); }

void test_device::load_parameters(std::uint32_t mask) { usb::load_usb_parameters(*this, live, mask); }

void test_device::purge_engines() {
  std::vector<std::shared_ptr<usb::stream_engine>> stale;
  for (const auto& engine : engines())
    if (engine->stale) stale.push_back(engine);
  for (const auto& engine : stale) unlink_engine(engine);
}

nt_status test_device::get_device_name(char16_t (&name)[64]) {
  const nt_status status = AudioDevice::get_device_name(name);
  if (!common::nt_success(status)) usb::copy_wide_name(name, usb::fallback_device_name(product));
  return common::status_success;
}

nt_status test_device::set_device_parameter(std::string_view name, std::uint32_t type, const std::uint8_t* data,
                                            std::uint32_t length) {
  return usb::set_usb_device_parameter(*this, live, name, type, data, length, nullptr);
}

nt_status test_device::get_parameter_descriptor(std::uint32_t kind, std::uint32_t index,
                                                common::ru_param_descriptor& descriptor) {
  return usb::get_usb_parameter_descriptor(kind, index, descriptor);
}

nt_status test_device::vendor_request_dispatch(usb::FilterContext& session, usb::stream_engine&,
                                               const std::uint8_t* payload, std::uint8_t* output,
                                               std::uint32_t payload_length, std::uint32_t output_length,
                                               std::uint32_t& returned) {
  return usb::dispatch_usb_vendor_request(session, workers().sysex, status_block, payload, output, payload_length,
                                          output_length, returned);
}

nt_status test_device::set_samplerate(usb::stream_engine&, std::uint32_t rate_hz) {
  const auto bytes = dword_bytes(rate_hz);
  return set_device_parameter("def_sr", common::parameter_type_number, bytes.data(), 4);
}

nt_status test_device::start() {
  log.push_back("start@" + std::to_string(current_reset_stage()));
  if (current_reset_stage() == 0) {
    load_parameters(255);
    const nt_status status = hardware_init();
    if (!common::nt_success(status)) return status;
    if (publish_filters && engines().empty()) {
      for (auto engine : {std::shared_ptr<usb::stream_engine>(midi_in_engine()),
                          std::shared_ptr<usb::stream_engine>(wave_out_engine())}) {
        add_engine(engine);
        create_filter(engine);
      }
    }
  }
  return start_answer;
}

void test_device::stop() {
  log.push_back("stop@" + std::to_string(current_reset_stage()));
  if (current_reset_stage() == 0 && hardware_initialised()) hardware_release();
}

nt_status test_device::control_dispatch(usb::FilterContext& session, usb::stream_engine& engine, std::uint32_t code,
                                        const std::uint8_t* payload, std::uint8_t* output,
                                        std::uint32_t payload_length, std::uint32_t output_length,
                                        std::uint32_t& returned) {
  if (code == common::ctrl_client_query)
    return usb::dispatch_client_query(has_client, payload, output, payload_length, output_length, returned);
  return AudioDevice::control_dispatch(session, engine, code, payload, output, payload_length, output_length,
                                       returned);
}

client::client(usb::AudioDevice& device, std::shared_ptr<usb::stream_engine> engine) : device_(device) {
  binding_.device = &device;
  open_ = common::nt_success(device.open_session(std::move(engine), 1, binding_.session_id));
}

client::~client() { close(); }

void client::close() {
  if (open_) device_.close_session(binding_.session_id);
  open_ = false;
}

answer client::send(std::uint32_t code, std::vector<std::uint8_t> payload) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  return send_raw(common::make_control_request_header(code, binding_.session_id),
                  length + static_cast<std::uint32_t>(common::request_overhead), length, payload);
}

answer client::send_raw(const common::control_request_header& header, std::uint32_t input_length,
                        std::uint32_t output_length, const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> input(std::max<std::size_t>(input_length, sizeof header + payload.size()), 0);
  std::memcpy(input.data(), &header, sizeof header);
  std::copy(payload.begin(), payload.end(), input.begin() + sizeof header);
  std::vector<std::uint8_t> output(output_length, 0);
  std::copy_n(payload.begin(), std::min<std::size_t>(payload.size(), output.size()), output.begin());
  answer a{};
  a.status = usb::private_property_handler(&binding_, input.data(), input_length, output.data(), output_length,
                                           a.returned);
  a.output = std::move(output);
  return a;
}

std::vector<std::uint8_t> parameter_payload(std::uint32_t op, const std::string& name, std::uint32_t type,
                                            const std::vector<std::uint8_t>& data, std::uint32_t extra) {
  common::parameter_request header{};
  header.op = op;
  std::memcpy(header.name, name.data(), std::min<std::size_t>(name.size(), sizeof header.name));
  header.value_type = type;
  header.data_length = static_cast<std::uint32_t>(data.size());
  std::vector<std::uint8_t> bytes(sizeof header + data.size() + extra, 0);
  std::memcpy(bytes.data(), &header, sizeof header);
  std::copy(data.begin(), data.end(), bytes.begin() + sizeof header);
  return bytes;
}

std::vector<std::uint8_t> dword_bytes(std::uint32_t value) {
  std::vector<std::uint8_t> bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

}  // namespace usb_test
