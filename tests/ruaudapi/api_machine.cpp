/*
 * Simulates a machine for the API tests: the constructor loads the package's driver into a pumped
 * PnP manager, and plug queues a device_config before plugging, so that the driver entry's factory
 * takes the configs back in plug order and builds one identity_device from each. An
 * identity_device counts and records every control request, and its config can override buffer
 * limits, channel counts, sample formats and format-check answers; whatever the config leaves
 * unset falls back to test_device or workers_fake. paths_of then finds a plugged device's
 * interface paths through the setup API, so a test can open them.
 */
#include "common/product_identity.h"
#include "tests/ruaudapi/api_machine.h"

#include <cstring>
#include <deque>

#include "common/direct_stream_records.h"
#include "common/wide_text.h"
#include "platform/ks/ks_guid.h"
#include "platform/user/setup_api.h"
#include "tests/platform/ks/test_driver.h"
#include "usb/ks_binding.h"

namespace ruaudapi_test {
namespace {

constexpr const char* service = common::driver_service_name;

// The driver entry is a plain function: the devices to create wait here in
// plug order.
std::deque<device_config>& pending() {
  // Shared by every api_machine in the process, which is why the constructor and destructor both
  // clear it.
  static std::deque<device_config> configs;
  return configs;
}

common::nt_status entry(ks::ks_driver_object* driver, std::string_view registry_path) {
  return usb::ks_driver_entry(driver, registry_path, []() -> std::unique_ptr<usb::AudioDevice> {
    device_config config;
    // With nothing queued, for example a device reached through plug_foreign or created without
    // plug, the device gets a default-constructed config.
    if (!pending().empty()) {
      config = pending().front();
      pending().pop_front();
    }
    std::unique_ptr<identity_device> device =
        config.make ? config.make(config) : std::make_unique<identity_device>(std::move(config));
    // Set on every device, whether it came from config.make or the default factory.
    device->publish_filters = true;
    return device;
  });
}

}  // namespace

std::string usb_instance(const std::string& name) { return "USB\\VID_F1E7&PID_0390\\" + name; }

identity_device::identity_device(device_config c) : config(std::move(c)) {
  descriptor.vendor_id = config.vendor_id;
  descriptor.product_id = config.product_id;
  product = common::widen_8bit(config.product);
  serial = common::widen_8bit(config.serial);
  // This object takes the first worker slot, and workers_fake takes the other three.
  set_workers({this, &workers_fake, &workers_fake, &workers_fake});
}

common::nt_status identity_device::get_buffer_limits(std::uint32_t rate_bit, std::uint32_t& minimum,
                                                     std::uint32_t& maximum, std::uint32_t& preferred,
                                                     std::uint32_t& granularity) {
  const auto& limits = config.direct_stream.buffer_limits;
  // Without configured limits, the base test_device supplies all four values.
  if (!limits) return test_device::get_buffer_limits(rate_bit, minimum, maximum, preferred, granularity);
  minimum = limits->minimum;
  maximum = limits->maximum;
  preferred = limits->preferred;
  granularity = limits->granularity;
  return common::status_success;
}

void identity_device::get_device_info(const usb::stream_engine& engine, common::device_info& info) {
  test_device::get_device_info(engine, info);
  // Only the isochronous audio engine takes the configured channel counts and format mask; the
  // MIDI engine keeps the base values.
  if (!engine.is_isochronous_audio()) return;
  info.input_channels = config.direct_stream.input_channels;
  info.output_channels = config.direct_stream.output_channels;
  info.sample_format_mask = config.direct_stream.sample_formats;
}

common::nt_status identity_device::create_buffers(usb::FilterContext& session, usb::stream_engine& engine,
                                                  const std::uint8_t* record, std::uint8_t* answer) {
  return workers_fake.create_buffers(session, engine, record, answer);
}

common::nt_status identity_device::release_buffers(usb::FilterContext& session, const std::uint8_t* record) {
  return workers_fake.release_buffers(session, record);
}

void identity_device::check_format(usb::stream_engine& engine, const std::uint8_t* record, std::uint8_t* answer) {
  // Unless the config asks for an answer, workers_fake judges the format.
  if (!config.direct_stream.answers_format_check) return workers_fake.check_format(engine, record, answer);
  common::stream_format_request verdict{};
  // Echoes the request back with only the answer fields filled in. Both record and answer must
  // hold a whole stream_format_request.
  std::memcpy(&verdict, record, sizeof verdict);
  verdict.format.answer_rate = engine.current_rate();
  verdict.format.answer_input_channels = config.direct_stream.input_channels;
  verdict.format.answer_output_channels = config.direct_stream.output_channels;
  std::memcpy(answer, &verdict, sizeof verdict);
}

common::nt_status identity_device::control_dispatch(usb::FilterContext& session, usb::stream_engine& engine,
                                                    std::uint32_t code, const std::uint8_t* payload,
                                                    std::uint8_t* output, std::uint32_t payload_length,
                                                    std::uint32_t output_length, std::uint32_t& returned) {
  // The counter and code are atomics and the payload sits behind a mutex, so a test thread can
  // read them while a request is still being dispatched.
  requests.fetch_add(1);
  last_code.store(code);
  {
    std::lock_guard lock(payload_mutex_);
    last_payload_.assign(payload, payload + payload_length);
  }
  return test_device::control_dispatch(session, engine, code, payload, output, payload_length, output_length,
                                       returned);
}

std::vector<std::uint8_t> identity_device::last_payload() {
  std::lock_guard lock(payload_mutex_);
  // Returns a copy taken under the lock, so the caller never shares the buffer with the dispatch
  // thread.
  return last_payload_;
}

usb_test::fake_engine* identity_device::audio_engine() {
  for (const auto& engine : engines())
    if (engine->is_isochronous_audio()) return dynamic_cast<usb_test::fake_engine*>(engine.get());
  return nullptr;
}

api_machine::api_machine() : pnp_(std::make_unique<ks::pnp_manager>(ks::ks_worker::mode::pump)) {
  usb_test::create_parameter_keys();
  // Drops configs left over from an earlier machine before the driver can create any device.
  pending().clear();
  pnp_->load_driver(service, entry);
}

api_machine::~api_machine() {
  // The PnP manager goes first, since removing its devices may still run driver code that reads
  // the queue.
  pnp_.reset();
  pending().clear();
}

identity_device* api_machine::plug(const device_config& config) {
  // Must be queued before pnp_->plug, because the driver entry's factory pops the config while the
  // device is being created.
  pending().push_back(config);
  ks::device_description description;
  description.instance_id = config.instance_id;
  description.hardware_ids = {"USB\\VID_F1E7&PID_0390"};
  description.service = service;
  description.device_description = config.product;
  // Returns nullptr when the PnP manager refuses the device.
  if (pnp_->plug(description) != common::status_success) return nullptr;
  return device(config.instance_id);
}

void api_machine::plug_foreign(const std::string& instance_id) {
  if (!foreign_loaded_) pnp_->load_driver(ks_test::service_name, ks_test::driver_entry);
  foreign_loaded_ = true;
  pnp_->plug(ks_test::test_device(instance_id));
}

identity_device* api_machine::device(const std::string& instance_id) {
  // Assumes the device was created by this file's entry, which only ever builds identity_device
  // objects.
  return static_cast<identity_device*>(usb::device_of(pnp_->device(instance_id)));
}

std::vector<std::string> api_machine::paths_of(const std::string& instance_id) {
  std::vector<std::string> paths;
  const auto set = user::setup_di_get_class_devs(&ks::category_audio, nullptr,
                                                 user::digcf_present | user::digcf_deviceinterface);
  user::sp_devinfo_data info{sizeof info, {}, 0, 0};
  for (std::uint32_t d = 0; user::setup_di_enum_device_info(set, d, &info); ++d) {
    if (user::setup_di_device_instance_id(set, &info) != instance_id) continue;
    user::sp_device_interface_data interface_data{sizeof interface_data, {}, 0, 0};
    for (std::uint32_t i = 0; user::setup_di_enum_device_interfaces(set, &info, &ks::category_audio, i, &interface_data);
         ++i) {
      char buffer[5 + 512] = {};
      auto* detail = reinterpret_cast<user::sp_device_interface_detail_data_a*>(buffer);
      // The header size goes in cb_size, and the rest of the buffer leaves up to 512 bytes for the
      // device path.
      detail->cb_size = 5;
      std::uint32_t required = 0;
      // Paths come back in interface enumeration order, so they are not sorted by kind.
      if (user::setup_di_get_device_interface_detail(set, &interface_data, detail, sizeof buffer, &required, nullptr))
        paths.emplace_back(detail->device_path);
    }
  }
  user::setup_di_destroy_device_info_list(set);
  return paths;
}

}  // namespace ruaudapi_test
