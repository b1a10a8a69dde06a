/*
 * Passes the driver object and registry path to ks_driver_entry, with a factory making a new
 * UsbAudioDevice per call.
 */
#include "usb/driver_entry.h"

#include <memory>

#include "usb/ks_binding.h"
#include "usb/usb_audio_device.h"

namespace usb {

common::nt_status usb_driver_entry(ks::ks_driver_object* driver, std::string_view registry_path) {
  return ks_driver_entry(driver, registry_path, [] { return std::make_unique<UsbAudioDevice>(); });
}

}  // namespace usb
