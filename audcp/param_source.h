#pragma once
// Where a parameter panel reads and writes its parameters: the driver's and
// a device's parameters through the device, or the ASIO driver's tuning
// options in the registry. Each operation answers 0 or an error code;
// enum_descriptor answers non-zero past the last descriptor. Main thread.

#include <cstdint>

#include "audcp/panel_device.h"

namespace audcp {

class ParamSource {
 public:
  virtual ~ParamSource() = default;
  virtual const char* name() const = 0;
  virtual int set(const char* name, std::uint32_t value) = 0;
  virtual int get(const char* name, std::uint32_t& value) = 0;
  virtual int remove(const char* name) = 0;
  virtual int enum_descriptor(int index, ru_param_descriptor& descriptor) = 0;
};

class DeviceParamSource final : public ParamSource {
 public:
  explicit DeviceParamSource(panel_device& device) : device_(device) {}
  const char* name() const override { return "device"; }
  int set(const char* name, std::uint32_t value) override { return device_.set_device_parameter(name, value); }
  int get(const char* name, std::uint32_t& value) override { return device_.get_device_parameter(name, &value); }
  int remove(const char* name) override { return device_.delete_device_parameter(name); }
  int enum_descriptor(int index, ru_param_descriptor& d) override {
    return device_.enum_device_param_descriptors(index, &d);
  }

 private:
  panel_device& device_;
};

class DriverParamSource final : public ParamSource {
 public:
  explicit DriverParamSource(panel_device& device) : device_(device) {}
  const char* name() const override { return "driver"; }
  int set(const char* name, std::uint32_t value) override { return device_.set_driver_parameter(name, value); }
  int get(const char* name, std::uint32_t& value) override { return device_.get_driver_parameter(name, &value); }
  int remove(const char* name) override { return device_.delete_driver_parameter(name); }
  int enum_descriptor(int index, ru_param_descriptor& d) override {
    return device_.enum_driver_param_descriptors(index, &d);
  }

 private:
  panel_device& device_;
};

// The tuning options under the ASIO driver key, written directly (no
// settings mutex, no event): the driver reads them at its next start.
class AsioParamSource final : public ParamSource {
 public:
  const char* name() const override { return "asio"; }
  int set(const char* name, std::uint32_t value) override;
  int get(const char* name, std::uint32_t& value) override;
  int remove(const char* name) override;
  int enum_descriptor(int index, ru_param_descriptor& d) override;
};

}  // namespace audcp
