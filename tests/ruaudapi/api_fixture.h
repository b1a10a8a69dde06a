#pragma once
// A fresh machine with one device of the package's driver plugged.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "common/package_constants.h"
#include "ruaudapi/ruaudapi.h"
#include "tests/ruaudapi/api_machine.h"
#include "tests/support/machine_fixture.h"

namespace ruaudapi_test {

struct device_deleter {
  void operator()(iAudioDevice* device) const { destroy_audio_device(device); }
};
using device_ptr = std::unique_ptr<iAudioDevice, device_deleter>;
using usb_device_ptr = std::unique_ptr<iUSBAudioDevice, device_deleter>;

class ApiTest : public yelt::test::MachineTest {
 protected:
  void SetUp() override {
    machine = std::make_unique<api_machine>();
    device_config config;
    config.instance_id = usb_instance("SERIAL01");
    kernel_device = machine->plug(config);
    ASSERT_NE(kernel_device, nullptr);
    paths = machine->paths_of(config.instance_id);
    ASSERT_EQ(paths.size(), 2u);
    // paths[0]: the wave-output filter (audio kind), paths[1]: MIDI input.
    device_ptr probe(create_audio_device());
    ASSERT_EQ(probe->open(paths[0].c_str(), common::client_id_string, nullptr), 0);
    if (probe->info().kind != common::engine_kind_audio) std::swap(paths[0], paths[1]);
  }
  void TearDown() override { machine.reset(); }

  // An open USB device object on the device's first interface.
  usb_device_ptr open_usb(std::size_t interface = 0) {
    usb_device_ptr device(create_usb_audio_device());
    EXPECT_EQ(device->open(paths.at(interface).c_str(), common::client_id_string, nullptr), 0);
    return device;
  }

  std::unique_ptr<api_machine> machine;
  identity_device* kernel_device = nullptr;
  std::vector<std::string> paths;
};

}  // namespace ruaudapi_test
