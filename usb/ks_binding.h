#pragma once
// The driver's face towards the kernel streaming class layer: the driver
// entry with its device dispatch, filter factories made for engines, one
// session per filter handle, and the private property in the automation
// tables.
//
// Conventions for the filter descriptors that other parts of the driver
// build: a factory's context is a factory_binding (set by the factory host),
// a filter's context is a filter_binding (set by session_filter_dispatch's
// create), and every filter, pin and node automation table carries the
// items of private_property_items().

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

#include "platform/ks/ks.h"
#include "usb/audio_device.h"
#include "usb/device_dispatch.h"
#include "usb/filter_factory_host.h"
#include "usb/private_property_handler.h"

namespace usb {

// A factory's context: the device and the engine its filters stand for.
struct factory_binding {
  AudioDevice* device = nullptr;
  std::shared_ptr<stream_engine> engine;
};

// The private property set with item 14 (get and set handler, at least 32
// bytes of property and 4 of data).
const ks::ks_property_set& private_property_items();
const ks::ks_automation_table& private_automation_table();

// Opens a session with each filter handle and closes it with the handle.
const ks::ks_filter_dispatch& session_filter_dispatch();

// Factories of one device under the class layer, known by small ids.
class ks_factory_host : public filter_factory_host {
 public:
  ks_factory_host(ks::ks_device* device, AudioDevice& owner) : device_(device), owner_(owner) {}
  nt_status create_factory(std::uint32_t kind, std::u16string_view reference, const void* descriptor,
                           std::uint32_t& factory) override;
  nt_status open_interface_key(std::uint32_t factory, platform::registry::key_handle& key) override;
  void keep_with_factory(std::uint32_t factory, void* item, void (*release)(void*)) override;
  void set_context(std::uint32_t factory, std::shared_ptr<stream_engine> engine) override;
  nt_status enable(std::uint32_t factory) override;
  void disable(std::uint32_t factory) override;

 private:
  ks::ks_filter_factory* find(std::uint32_t factory) const;

  ks::ks_device* device_;
  AudioDevice& owner_;
  std::map<std::uint32_t, ks::ks_filter_factory*> factories_;
  std::uint32_t next_id_ = 1;
};

// The driver entry as the class layer calls it; creator builds the device
// object for each device added.
nt_status ks_driver_entry(ks::ks_driver_object* driver, std::string_view registry_path, device_creator creator);

// The device object of a class-layer device, or null.
AudioDevice* device_of(ks::ks_device* device);

}  // namespace usb
