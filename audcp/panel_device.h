#pragma once
// The device a page works on: the requests of the device API library that
// the device page and its advanced window send, as one interface so that
// tests stand a fake in. The library's device is made from an enumerated
// record's hardware identity and opened with its path; a failed open
// leaves a device on which every request fails. Calls: the main thread;
// the reset handler runs on the library's watcher thread.

#include <cstdint>
#include <functional>
#include <memory>

#include "ruaudapi/ruaudapi.h"

namespace audcp {

class panel_device {
 public:
  virtual ~panel_device() = default;

  virtual int get_samplerate_support() = 0;
  virtual int get_samplerate() = 0;  // a rate bit, -1 on failure
  virtual int set_samplerate(int rate_bit) = 0;
  virtual int get_clocksource_support() = 0;
  virtual int get_clocksource(clock_status_t* status) = 0;  // 0 on failure
  virtual int set_clocksource(int source) = 0;
  virtual int describe_clocksource(int source, char* name) = 0;  // name: 64 bytes
  virtual int get_streaming_status(streaming_status_t* status) = 0;
  virtual int initiate_reset() = 0;

  virtual int set_driver_parameter(const char* name, std::uint32_t value) = 0;
  virtual int get_driver_parameter(const char* name, std::uint32_t* value) = 0;
  virtual int delete_driver_parameter(const char* name) = 0;
  virtual int enum_driver_param_descriptors(int index, ru_param_descriptor* descriptor) = 0;
  virtual int set_device_parameter(const char* name, std::uint32_t value) = 0;
  virtual int get_device_parameter(const char* name, std::uint32_t* value) = 0;
  virtual int delete_device_parameter(const char* name) = 0;
  virtual int enum_device_param_descriptors(int index, ru_param_descriptor* descriptor) = 0;
};

using device_opener =
    std::function<std::unique_ptr<panel_device>(const device_enum_t& record, DeviceNotificationHandler* handler)>;

// Opens through the device API library; the device is closed and destroyed
// with the object.
device_opener library_opener();

}  // namespace audcp
