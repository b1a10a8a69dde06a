// The library on the simulated machine as its clients use it: devices of
// the package's driver beside foreign ones, programs in separate simulated
// processes, a rate change with its reset, and system-exclusive messages.

#include <cstring>
#include <thread>
#include <vector>

#include "common/sample_rates.h"
#include "platform/core/process.h"
#include "tests/ruaudapi/api_fixture.h"
#include "tests/ruaudapi/reset_helpers.h"
#include "tests/support/clock_fixture.h"

namespace ruaudapi_test {
namespace {

class EndToEndTest : public yelt::test::MachineTest {
 protected:
  void SetUp() override {
    machine = std::make_unique<api_machine>();
    for (const char* serial : {"S-100/1", "S-200/1"}) {
      device_config config;
      config.instance_id = usb_instance(serial);
      config.serial = serial;
      devices.push_back(machine->plug(config));
      ASSERT_NE(devices.back(), nullptr);
    }
    machine->plug_foreign("USB\\VID_1234&PID_5678\\FOREIGN");
    device_config other;
    other.instance_id = usb_instance("OTHERID");
    other.vendor_id = 0x1234;
    other.product_id = 0x5678;
    ASSERT_NE(machine->plug(other), nullptr);
  }
  void TearDown() override { machine.reset(); }

  std::unique_ptr<api_machine> machine;
  std::vector<identity_device*> devices;
};

// A program: its own simulated process and the audio interfaces it found.
struct program {
  explicit program(const char* name) : process(name) {}
  ~program() {
    platform::process_scope scope(process);
    opened.clear();
  }
  // Enumerates the audio interfaces and opens each with a handler.
  std::vector<device_enum_t> open_all() {
    platform::process_scope scope(process);
    std::vector<device_enum_t> items(8);
    int count = 8;
    char filter[] = "*";
    EXPECT_EQ(enum_compatible_devices(common::client_id_string, filter, items.data(), &count, 1), 0);
    items.resize(static_cast<std::size_t>(count));
    for (const auto& item : items) {
      opened.emplace_back(create_audio_device_impl(item.hardware_id));
      EXPECT_EQ(opened.back()->open(item.device_path, common::client_id_string, &handler), 0);
    }
    return items;
  }
  platform::simulated_process process;
  counting_handler handler;
  std::vector<device_ptr> opened;
};

TEST_F(EndToEndTest, ProgramsFindDevicesChangeTheRateAndHearTheReset) {
  yelt::test::ScopedScaledClock fast(20);
  program panel("control panel"), host("asio host"), other("second panel");
  const auto found = panel.open_all();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(std::string(found[0].sort_key), "S-100");
  EXPECT_EQ(std::string(found[1].sort_key), "S-200");
  EXPECT_EQ(std::string(found[0].display_name), "M9v");
  ASSERT_EQ(host.open_all().size(), 2u);
  ASSERT_EQ(other.open_all().size(), 2u);
  ASSERT_TRUE(watchers_waiting(6));

  {
    platform::process_scope scope(host.process);
    driver_info info{};
    EXPECT_EQ(host.opened[0]->get_driver_info(&info), 0);
    EXPECT_EQ(std::string(host.opened[1]->custom_name()), "M9v");
    EXPECT_EQ(host.opened[0]->get_samplerate(), static_cast<int>(common::rate_bit_44100));
  }

  // The control panel sets a rate, is told a reset is needed and runs it.
  {
    platform::process_scope scope(panel.process);
    iAudioDevice& first = *panel.opened[0];
    ASSERT_EQ(first.set_samplerate(static_cast<int>(common::rate_bit_48000)), ruapi_error_reset_needed);
    ASSERT_EQ(first.initiate_reset(), 0);
  }
  // Each other program hears it once per watching device object; the
  // control panel's other device object hears it too, its own does not.
  EXPECT_TRUE(eventually([&] { return host.handler.calls == 2 && other.handler.calls == 2; }));
  EXPECT_TRUE(eventually([&] { return panel.handler.calls == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(host.handler.calls, 2);
  EXPECT_EQ(panel.handler.calls, 1);

  // The programs rebuild their device objects and read the new rate.
  host.opened.clear();
  host.open_all();
  platform::process_scope scope(host.process);
  EXPECT_EQ(host.opened[0]->get_samplerate(), static_cast<int>(common::rate_bit_48000));
  EXPECT_EQ(host.opened[1]->get_samplerate(), static_cast<int>(common::rate_bit_44100));
}

TEST_F(EndToEndTest, FootSwitchMessagesComeBackThroughTheVendorReceive) {
  program plugin("plug-in");
  platform::process_scope scope(plugin.process);
  std::vector<device_enum_t> items(8);
  int count = 8;
  char filter[] = "*";
  ASSERT_EQ(enum_compatible_devices(common::client_id_string, filter, items.data(), &count, -1), 0);
  ASSERT_EQ(count, 4);
  // Any interface of the second device carries its messages.
  const device_enum_t& second = items[3];
  ASSERT_EQ(std::string(second.sort_key), "S-200");
  usb_device_ptr device(create_usb_audio_device());
  ASSERT_EQ(device->open(second.device_path, common::client_id_string, nullptr), 0);
  ASSERT_EQ(device->register_notification(reinterpret_cast<void*>(std::uintptr_t{1}), 0), 0);

  const std::vector<std::uint8_t> press = {0xF0, 0x7D, 0x10, 0x02, 0x7F, 0xF7};
  const std::vector<std::uint8_t> release = {0xF0, 0x7D, 0x10, 0x02, 0x00, 0xF7};
  devices[1]->workers_fake.messages = {press, release};
  std::vector<std::vector<std::uint8_t>> received;
  for (;;) {
    unsigned char bytes[64];
    int length = sizeof bytes;
    const int result = device->recv_sysex(&length, bytes);
    if (result == ruapi_error_nothing_queued) break;
    ASSERT_EQ(result, 0);
    received.emplace_back(bytes, bytes + length);
  }
  EXPECT_EQ(received, (std::vector<std::vector<std::uint8_t>>{press, release}));

  const std::vector<std::uint8_t> led = {0xF0, 0x7D, 0x20, 0x01, 0xF7};
  std::vector<unsigned char> out(led.begin(), led.end());
  ASSERT_EQ(device->send_sysex(static_cast<int>(out.size()), out.data()), 0);
  EXPECT_EQ(devices[1]->workers_fake.sent, led);
}

}  // namespace
}  // namespace ruaudapi_test
