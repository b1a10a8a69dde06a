/*
 * Adapts the device API library's iAudioDevice to panel_device. library_opener hands out a factory
 * whose library_device makes the library device from the record's hardware identity, opens it at
 * the record's path with the page's notification handler, and closes and destroys it when the
 * object goes. When the library makes no device, each request answers with a fixed fallback
 * instead.
 */
#include "audcp/panel_device.h"

#include <cstring>
#include <string>

#include "common/package_constants.h"

namespace audcp {
namespace {

class library_device final : public panel_device {
 public:
  library_device(const device_enum_t& record, DeviceNotificationHandler* handler) {
    // Both fields are read only up to their array size, so an identity or path that fills its
    // field without a terminator still becomes a bounded string.
    const std::string hardware_id(record.hardware_id, strnlen(record.hardware_id, sizeof record.hardware_id));
    const std::string path(record.device_path, strnlen(record.device_path, sizeof record.device_path));
    device_ = create_audio_device_impl(hardware_id.c_str());
    // Without a device nothing is opened and device_ stays null, which every request below checks.
    if (device_ != nullptr) device_->open(path.c_str(), common::client_id_string, handler);
  }
  ~library_device() override {
    // Close comes before destroy, and neither runs for a device that was never made.
    if (device_ == nullptr) return;
    device_->close();
    destroy_audio_device(device_);
  }

  // Null-device fallbacks: 0 for the two support masks and for get_clocksource, -1 for
  // get_samplerate, ruapi_error_not_open for the rest.
  int get_samplerate_support() override { return device_ ? device_->get_samplerate_support() : 0; }
  int get_samplerate() override { return device_ ? device_->get_samplerate() : -1; }
  int set_samplerate(int bit) override { return device_ ? device_->set_samplerate(bit) : ruapi_error_not_open; }
  int get_clocksource_support() override { return device_ ? device_->get_clocksource_support() : 0; }
  int get_clocksource(clock_status_t* status) override { return device_ ? device_->get_clocksource(status) : 0; }
  int set_clocksource(int source) override { return device_ ? device_->set_clocksource(source) : ruapi_error_not_open; }
  int describe_clocksource(int source, char* name) override {
    return device_ ? device_->describe_clocksource(source, name) : ruapi_error_not_open;
  }
  int get_streaming_status(streaming_status_t* status) override {
    return device_ ? device_->get_streaming_status(status) : ruapi_error_not_open;
  }
  int initiate_reset() override { return device_ ? device_->initiate_reset() : ruapi_error_not_open; }

  int set_driver_parameter(const char* name, std::uint32_t value) override {
    return device_ ? device_->set_driver_parameter(name, value) : ruapi_error_not_open;
  }
  int get_driver_parameter(const char* name, std::uint32_t* value) override {
    return device_ ? device_->get_driver_parameter(name, value) : ruapi_error_not_open;
  }
  int delete_driver_parameter(const char* name) override {
    return device_ ? device_->delete_driver_parameter(name) : ruapi_error_not_open;
  }
  int enum_driver_param_descriptors(int index, ru_param_descriptor* descriptor) override {
    return device_ ? device_->enum_driver_param_descriptors(index, descriptor) : ruapi_error_not_open;
  }
  int set_device_parameter(const char* name, std::uint32_t value) override {
    return device_ ? device_->set_device_parameter(name, value) : ruapi_error_not_open;
  }
  int get_device_parameter(const char* name, std::uint32_t* value) override {
    return device_ ? device_->get_device_parameter(name, value) : ruapi_error_not_open;
  }
  int delete_device_parameter(const char* name) override {
    return device_ ? device_->delete_device_parameter(name) : ruapi_error_not_open;
  }
  int enum_device_param_descriptors(int index, ru_param_descriptor* descriptor) override {
    return device_ ? device_->enum_device_param_descriptors(index, descriptor) : ruapi_error_not_open;
  }

 private:
  // Made by create_audio_device_impl and released only through destroy_audio_device.
  iAudioDevice* device_ = nullptr;
};

}  // namespace

device_opener library_opener() {
  // Each call makes a separate library_device, so each page owns its own opened device.
  return [](const device_enum_t& record, DeviceNotificationHandler* handler) -> std::unique_ptr<panel_device> {
    return std::make_unique<library_device>(record, handler);
  };
}

}  // namespace audcp
