#pragma once
// The driver on the simulated machine in virtual time: the Plug and Play
// manager, a USB bus on the driver clock with the hub bridge, the driver
// loaded with the real USB device, and a simulated interface plugged in
// (started by Plug and Play). Waits of the test step the clock by 1 ms and
// pump the deferred work.

#include <memory>
#include <string>

#include "platform/ks/pnp_manager.h"
#include "platform/usb/usb_bus.h"
#include "sim/simulated_interface.h"
#include "sim/usb_pnp_bridge.h"
#include "tests/support/kernel_fixture.h"
#include "usb/usb_audio_device.h"

namespace usb_test {

inline constexpr const char* driver_service = "ylm9p3au";

class UsbMachineTest : public yelt::test::KernelTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Attaches an interface; the bridge plugs it and Plug and Play starts it.
  void plug(const sim::interface_options& options = {});
  void unplug();
  usb::UsbAudioDevice* device() const;
  // The first device interface path of a category whose reference is `name`.
  std::string filter_path(const char* name) const;

  yelt::test::ScopedWaitingStep stepping;
  std::unique_ptr<ks::pnp_manager> machine;
  std::unique_ptr<platform::usb::usb_bus> bus;
  std::unique_ptr<sim::usb_pnp_bridge> bridge;
  std::shared_ptr<sim::simulated_interface> interface;
  std::shared_ptr<platform::usb::usb_bus_device> port;
  std::string instance;
};

}  // namespace usb_test
