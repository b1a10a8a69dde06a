#pragma once
// A started test device with a wave output engine, in a fresh machine.

#include <memory>

#include "tests/support/machine_fixture.h"
#include "tests/usb/test_device.h"

namespace usb_test {

class DeviceTest : public yelt::test::MachineTest {
 protected:
  void SetUp() override {
    create_parameter_keys();
    device = std::make_unique<test_device>();
    engine = wave_out_engine();
    device->add_engine(engine);
    ASSERT_EQ(device->start(), common::status_success);
    session = std::make_unique<client>(*device, engine);
  }
  void TearDown() override {
    session.reset();
    device.reset();
  }

  std::unique_ptr<test_device> device;
  std::shared_ptr<fake_engine> engine;
  std::unique_ptr<client> session;
};

}  // namespace usb_test
