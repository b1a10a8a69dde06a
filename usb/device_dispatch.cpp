/*
 * Provides the dispatch table the class driver calls for Plug and Play and power. Add builds a
 * device with the creator stored by driver_entry. Every other entry checks the device stamp and
 * runs one AudioDevice operation under its class device lock. driver_entry records the service key
 * path, loads the driver parameters, stores the creator and class driver link, then hands the
 * table to the class driver. driver_unload clears these again.
 */
#include "usb/device_dispatch.h"

#include "usb/driver_globals.h"
#include "usb/parameter_registry.h"

namespace usb {
namespace {

// Set by driver_entry and cleared by driver_unload. While it is empty, Add fails.
device_creator the_creator;
class_driver_link* the_class_driver = nullptr;

// Null or a wrong stamp: the status entries return invalid parameter and the void entries do
// nothing.
bool valid(AudioDevice* device) { return device && device->stamp() == audio_device_stamp; }

// Runs an operation that answers a status, under the class device lock.
template <typename Operation>
nt_status with_device(AudioDevice* device, Operation operation) {
  if (!valid(device)) return common::status_invalid_parameter;
  ranked_lock lock(device->class_device_lock());
  return operation(*device);
}

template <typename Operation>
void with_device_void(AudioDevice* device, Operation operation) {
  if (!valid(device)) return;
  ranked_lock lock(device->class_device_lock());
  operation(*device);
}

nt_status add(std::unique_ptr<AudioDevice>& device) {
  // No creator, or a creator returning null, reports insufficient resources.
  device = the_creator ? the_creator() : nullptr;
  return device ? common::status_success : common::status_insufficient_resources;
}

constexpr device_dispatch_table dispatch_table = {
    add,
    [](AudioDevice* d) {
      return with_device(d, [](AudioDevice& device) {
        // The reset stage is cleared before both start and stop.
        device.clear_reset_stage();
        return device.start();
      });
    },
    [](AudioDevice* d) { return with_device(d, [](AudioDevice& device) { return device.post_start(); }); },
    [](AudioDevice* d) { return with_device(d, [](AudioDevice& device) { return device.query_stop(); }); },
    [](AudioDevice* d) { with_device_void(d, [](AudioDevice& device) { device.cancel_stop(); }); },
    [](AudioDevice* d) {
      with_device_void(d, [](AudioDevice& device) {
        device.clear_reset_stage();
        device.stop();
      });
    },
    [](AudioDevice* d) { return with_device(d, [](AudioDevice& device) { return device.query_remove(); }); },
    [](AudioDevice* d) { with_device_void(d, [](AudioDevice& device) { device.cancel_remove(); }); },
    [](AudioDevice* d) { with_device_void(d, [](AudioDevice& device) { device.remove(); }); },
    [](AudioDevice* d, device_capabilities& capabilities) {
      return with_device(d, [&](AudioDevice& device) {
        device.query_capabilities(capabilities);
        return common::status_success;
      });
    },
    [](AudioDevice* d) { with_device_void(d, [](AudioDevice& device) { device.surprise_removal(); }); },
    [](AudioDevice* d) { return with_device(d, [](AudioDevice& device) { return device.query_power(); }); },
    [](AudioDevice* d, std::uint32_t new_state, std::uint32_t old_state) {
      with_device_void(d, [&](AudioDevice& device) { device.set_power(new_state, old_state); });
    },
};

}  // namespace

const device_dispatch_table& the_device_dispatch() { return dispatch_table; }

nt_status driver_entry(void* driver_object, std::u16string_view registry_path, device_creator creator,
                       class_driver_link& class_driver) {
  driver_globals& globals = the_driver();
  // Without the path the driver parameters keep their defaults.
  globals.set_service_key_path(std::u16string(registry_path));
  load_param_table(driver_param_table(), globals.parameters.values, 255, param_key_kind::driver, nullptr);
  globals.driver_object = driver_object;
  // Stored before initialize, since the class driver may call Add through the table.
  the_creator = std::move(creator);
  the_class_driver = &class_driver;
  // The class driver's status is returned as is. The globals stay set even when it fails.
  return class_driver.initialize(driver_object, registry_path, dispatch_table);
}

void driver_unload() {
  driver_globals& globals = the_driver();
  // The class driver's unload runs only if driver_entry linked one.
  if (the_class_driver) the_class_driver->unload(globals.driver_object);
  the_class_driver = nullptr;
  the_creator = nullptr;
  globals.set_service_key_path({});
  globals.driver_object = nullptr;
}

}  // namespace usb
