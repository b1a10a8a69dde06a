#pragma once
// The driver entry and unload, and the device dispatch table that the kernel
// streaming class driver calls for Plug and Play and power. Every entry but
// Add finds the device context, tests its stamp and calls the operation of
// the same name under the class device lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "usb/audio_device.h"

namespace usb {

// Builds the driver's device object for Add (null: out of memory).
using device_creator = std::function<std::unique_ptr<AudioDevice>()>;

struct device_dispatch_table {
  nt_status (*add)(std::unique_ptr<AudioDevice>& device);
  nt_status (*start)(AudioDevice* device);
  nt_status (*post_start)(AudioDevice* device);
  nt_status (*query_stop)(AudioDevice* device);
  void (*cancel_stop)(AudioDevice* device);
  void (*stop)(AudioDevice* device);
  nt_status (*query_remove)(AudioDevice* device);
  void (*cancel_remove)(AudioDevice* device);
  void (*remove)(AudioDevice* device);
  nt_status (*query_capabilities)(AudioDevice* device, device_capabilities& capabilities);
  void (*surprise_removal)(AudioDevice* device);
  nt_status (*query_power)(AudioDevice* device);
  void (*set_power)(AudioDevice* device, std::uint32_t new_state, std::uint32_t old_state);
};

const device_dispatch_table& the_device_dispatch();

// The class driver as the driver entry sees it.
class class_driver_link {
 public:
  virtual ~class_driver_link() = default;
  virtual nt_status initialize(void* driver_object, std::u16string_view registry_path,
                               const device_dispatch_table& dispatch) = 0;
  // The class driver's own unload routine.
  virtual void unload(void* driver_object) = 0;
};

nt_status driver_entry(void* driver_object, std::u16string_view registry_path, device_creator creator,
                       class_driver_link& class_driver);
void driver_unload();

}  // namespace usb
