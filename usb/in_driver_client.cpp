/*
 * Chooses the in-driver client a device gets: the one made by a factory installed through
 * install_in_driver_client_factory, else the device client plugin.
 */
#include "usb/in_driver_client.h"

#include <mutex>
#include <utility>

#include "common/package_constants.h"
#include "usb/device_client_plugin.h"

namespace usb {
namespace {

std::mutex factory_mutex;
in_driver_client_factory installed_factory;  // under factory_mutex

}  // namespace

common::nt_status in_driver_client::init(std::string_view key) {
  return key == common::driver_id_string ? common::status_success : common::status_not_supported;
}

std::unique_ptr<in_driver_client> make_in_driver_client(AudioDevice& device) {
  in_driver_client_factory factory;
  {
    std::lock_guard lock(factory_mutex);
    // The factory is copied under the lock and called outside it, so an install may run while a
    // client is being made.
    factory = installed_factory;
  }
  if (factory) return factory(device);
  return make_device_client_plugin(device);
}

in_driver_client_factory install_in_driver_client_factory(in_driver_client_factory factory) {
  std::lock_guard lock(factory_mutex);
  return std::exchange(installed_factory, std::move(factory));
}

}  // namespace usb
