// The driver with its real engine on the test machine's devices: only the
// first device's audio interfaces, no device at all, and three inputs
// presented as four.

#include <gtest/gtest.h>

#include "ruasio/asio_driver.h"
#include "ruasio/asio_stream_engine.h"
#include "tests/ruaudapi/api_machine.h"
#include "tests/support/machine_fixture.h"

namespace ruasio_test {
namespace {

// Each test gets a fresh api_machine to plug devices into, and device() builds the config for one
// of them.
class DriverOnMachine : public yelt::test::MachineTest {
 protected:
  // The instance id comes from the serial alone, while the config's serial gets "/1" appended. The
  // input count is the only part of the stream description that the tests vary.
  ruaudapi_test::device_config device(const std::string& serial, std::uint32_t inputs) {
    ruaudapi_test::device_config config;
    config.instance_id = ruaudapi_test::usb_instance(serial);
    config.serial = serial + "/1";
    config.direct_stream = {inputs, 2, 0x4, common::buffer_limits_request{0, 1, 48, 1920, 0}, true};
    return config;
  }
  ruaudapi_test::api_machine machine;
};

TEST_F(DriverOnMachine, OnlyTheFirstDevicesAudioInterfacesAreOpened) {
  auto first = device("A0001", 2);
  auto second = device("B0002", 4);
  second.product = "P3.4e";
  ASSERT_NE(machine.plug(first), nullptr);
  ASSERT_NE(machine.plug(second), nullptr);
  // The engine is opened with no notification handler. Two devices are plugged, but it opens one
  // interface, and its two inputs are those of A0001, not B0002's four.
  AsioStreamEngine engine;
  ASSERT_EQ(engine.open_interfaces(nullptr), 0);
  EXPECT_EQ(engine.interface_count(), 1u);
  EXPECT_EQ(engine.aggregate_info().input_channels, 2u);
  char name[asio_channel_name_size];
  engine.channel_name(false, 0, name);
  EXPECT_STREQ(name, "M9v Out 01");
  engine.close_interfaces();
}

TEST_F(DriverOnMachine, WithoutADeviceInitFails) {
  // No device is plugged, so init reports ASIOFalse and leaves the general error text behind.
  auto* driver = new AsioDriver();
  EXPECT_EQ(driver->init(nullptr), ASIOFalse);
  char text[124];
  driver->getErrorMessage(text);
  EXPECT_STREQ(text, "Error initializing ASIO driver.");
  driver->Release();
}

// The device has three inputs, yet the driver reports four. The extra channel is index 3, counted
// from 0, so it is named In 04.
TEST_F(DriverOnMachine, ThreeInputsShowFourAndTheDummyIsInput04) {
  ASSERT_NE(machine.plug(device("A0001", 3)), nullptr);
  auto* driver = new AsioDriver();
  ASSERT_EQ(driver->init(nullptr), ASIOTrue);
  std::int32_t inputs = 0, outputs = 0;
  ASSERT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
  EXPECT_EQ(inputs, 4);
  ASIOChannelInfo dummy{3, ASIOTrue};
  ASSERT_EQ(driver->getChannelInfo(&dummy), ASE_OK);
  EXPECT_STREQ(dummy.name, "M9v In 04");
  EXPECT_EQ(dummy.type, ASIOSTInt32LSB);
  EXPECT_EQ(dummy.channelGroup, 1);
  driver->Release();
}

}  // namespace
}  // namespace ruasio_test
