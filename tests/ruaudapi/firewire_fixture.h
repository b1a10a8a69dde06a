#pragma once
// A fresh machine with one scripted FireWire device plugged, and the named
// AV/C send lock of its serial as other programs see it.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/records.h"
#include "platform/core/process.h"
#include "platform/objects/objects.h"
#include "tests/ruaudapi/api_fixture.h"
#include "tests/ruaudapi/firewire_device.h"

namespace ruaudapi_test {

using firewire_ptr = std::unique_ptr<i1394AudioDevice, device_deleter>;

inline constexpr const char* firewire_serial = "FW-SERIAL/1";
inline constexpr const char* firewire_send_lock = "DEVICE_AVC_SEND::FW-SERIAL/1";

class FirewireTest : public yelt::test::MachineTest {
 protected:
  void SetUp() override {
    machine = std::make_unique<api_machine>();
    const device_config config = firewire_device::config(usb_instance("FW01"), firewire_serial);
    kernel_device = static_cast<firewire_device*>(machine->plug(config));
    ASSERT_NE(kernel_device, nullptr);
    paths = machine->paths_of(config.instance_id);
    ASSERT_FALSE(paths.empty());
    info.head[0] = 0x42;
    info.vendor = 0x00A0DE;
    info.model = 0x10002;
    info.rest[59] = 0x24;
    kernel_device->set_info(info);
  }
  void TearDown() override { machine.reset(); }

  firewire_ptr open_firewire() {
    firewire_ptr device(create_1394_audio_device());
    EXPECT_EQ(device->open(paths[0].c_str(), common::client_id_string, nullptr), 0);
    return device;
  }

  // The requests of one code that reached the device, as records.
  std::vector<std::vector<std::uint8_t>> records_of(std::uint32_t code) {
    std::vector<std::vector<std::uint8_t>> records;
    for (const auto& r : kernel_device->received_requests())
      if (r.code == code) records.push_back(r.record);
    return records;
  }

  std::unique_ptr<api_machine> machine;
  firewire_device* kernel_device = nullptr;
  std::vector<std::string> paths;
  common::device_info_1394 info{};
};

}  // namespace ruaudapi_test
