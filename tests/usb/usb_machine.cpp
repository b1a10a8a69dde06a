#include "tests/usb/usb_machine.h"

#include <gtest/gtest.h>

#include <cctype>

#include "platform/ks/ks_guid.h"
#include "platform/user/ks_client.h"
#include "tests/usb/test_device.h"
#include "usb/ks_binding.h"

namespace usb_test {
namespace {

nt_status entry(ks::ks_driver_object* driver, std::string_view registry_path) {
  return usb::ks_driver_entry(driver, registry_path, [] { return std::make_unique<usb::UsbAudioDevice>(); });
}

}  // namespace

void UsbMachineTest::SetUp() {
  machine = std::make_unique<ks::pnp_manager>(ks::ks_worker::mode::pump);
  ASSERT_EQ(machine->load_driver(driver_service, entry), common::status_success);
  bus = std::make_unique<platform::usb::usb_bus>(platform::the_clock(), 2000);
  bridge = std::make_unique<sim::usb_pnp_bridge>(*machine, driver_service);
  bus->set_observer(bridge.get());
}

void UsbMachineTest::TearDown() {
  unplug();
  bus->set_observer(nullptr);
  machine.reset();
  bridge.reset();
  bus.reset();
}

void UsbMachineTest::plug(const sim::interface_options& options) {
  interface = std::make_shared<sim::simulated_interface>(options);
  port = bus->attach(interface);
  instance = bridge->instance_id(*port);
}

void UsbMachineTest::unplug() {
  if (port) bus->detach(port);
  port.reset();
}

usb::UsbAudioDevice* UsbMachineTest::device() const {
  return dynamic_cast<usb::UsbAudioDevice*>(usb::device_of(machine->device(instance)));
}

// Interface paths end in the filter's reference string, lower-cased.
std::string UsbMachineTest::filter_path(const char* name) const {
  std::string suffix = "\\";
  for (const char* c = name; *c; ++c) suffix += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  for (const common::guid* category : {&ks::category_render, &ks::category_capture})
    for (const std::string& path : user::ks_interface_paths(*category))
      if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), std::string::npos, suffix) == 0)
        return path;
  return {};
}

}  // namespace usb_test
