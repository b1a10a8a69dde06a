// Devices on the simulated bus reach the Plug and Play manager as a hub
// reports them, and leave it by surprise removal.

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/usb_pnp_bridge.h"
#include "tests/platform/ks/ks_fixture.h"
#include "tests/platform/usb/usb_test_driver.h"

namespace {

class SimPnpBridge : public ks_test::KsMachineTest {
 protected:
  void SetUp() override {
    KsMachineTest::SetUp();
    bridge = std::make_unique<sim::usb_pnp_bridge>(*machine_, ks_test::service_name);
    bus.set_observer(bridge.get());
    port = bus.attach(std::make_shared<sim::simulated_interface>());
    instance = bridge->instance_id(*port);
  }
  void TearDown() override {
    bus.set_observer(nullptr);
    KsMachineTest::TearDown();
  }
  bool surprise_removed() {
    std::vector<ks::pnp_event> events = machine_->events(instance);
    return std::find(events.begin(), events.end(), ks::pnp_event::surprise_removal) != events.end();
  }

  yelt::test::virtual_clock clock;
  platform::usb::usb_bus bus{clock};
  std::unique_ptr<sim::usb_pnp_bridge> bridge;
  std::shared_ptr<platform::usb::usb_bus_device> port;
  std::string instance;
};

TEST_F(SimPnpBridge, AttachPlugsTheDeviceAndDetachSurpriseRemovesIt) {
  char expected[64];
  std::snprintf(expected, sizeof expected, "USB\\VID_%04X&PID_%04X\\%u", sim::default_vendor_id,
                sim::default_product_id, port->id());
  EXPECT_EQ(instance, expected);
  ASSERT_TRUE(machine_->device_started(instance));
  // The driver's Add receives the bus device as its physical device.
  EXPECT_EQ(machine_->device(instance)->physical_device, port.get());

  ks::device_description description = sim::describe_usb_device(*port, "x");
  ASSERT_EQ(description.hardware_ids.size(), 2u);
  EXPECT_EQ(description.hardware_ids[0], std::string(expected).substr(0, 21) + "&REV_0100");

  bus.detach(port);
  EXPECT_TRUE(surprise_removed());
}

TEST_F(SimPnpBridge, DeviceLeavingDuringTheFramesIsRemovedOnTheWorker) {
  bus.detach_at_frame(port, bus.current_frame() + 5);
  clock.advance_ms(10);
  EXPECT_FALSE(port->attached());
  EXPECT_FALSE(surprise_removed());
  machine_->run_pending();
  EXPECT_TRUE(surprise_removed());
}

}  // namespace
