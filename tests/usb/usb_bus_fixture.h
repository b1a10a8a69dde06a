#pragma once
// The real USB device on a simulated interface attached to a bus, without
// Plug and Play: the test starts and stops the device itself. Virtual
// time: the bus runs on the driver clock and waits step it.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/usb/usb_bus.h"
#include "sim/simulated_interface.h"
#include "tests/support/kernel_fixture.h"
#include "tests/usb/test_device.h"
#include "usb/usb_audio_device.h"

namespace usb_test {

// The USB device, its parameters in the test machine's registry.
class bus_device : public usb::UsbAudioDevice {
 public:
  bus_device() { set_device_key_path(std::u16string(device_key_path)); }
};

class UsbBusTest : public yelt::test::KernelTest {
 protected:
  void plug(sim::interface_options options = {}) {
    create_parameter_keys();
    interface = std::make_shared<sim::simulated_interface>(options);
    port = bus->attach(interface);
    device = std::make_unique<bus_device>();
    device->set_bus(port.get());
  }
  void set_parameter(const char* name, std::uint32_t value) {
    std::uint8_t data[4];
    std::memcpy(data, &value, 4);
    device->set_device_parameter(name, common::parameter_type_number, data, 4);
  }
  void set_rate(std::uint32_t rate) { set_parameter("def_sr", rate); }

  yelt::test::ScopedWaitingStep stepping_;
  std::unique_ptr<platform::usb::usb_bus> bus =
      std::make_unique<platform::usb::usb_bus>(platform::the_clock(), 3000);
  std::shared_ptr<sim::simulated_interface> interface;
  std::shared_ptr<platform::usb::usb_bus_device> port;
  std::unique_ptr<bus_device> device;
};

}  // namespace usb_test
