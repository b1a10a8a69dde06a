// The library on the simulated machine as its clients use it: devices of
// the package's driver beside foreign ones, programs in separate simulated
// processes, a rate change with its reset, and system-exclusive messages;
// then the same through the real driver on two simulated interfaces.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <thread>
#include <vector>

#include "common/sample_rates.h"
#include "platform/core/process.h"
#include "platform/ks/ks_guid.h"
#include "platform/objects/objects.h"
#include "platform/user/ks_client.h"
#include "sim/sysex_responder.h"
#include "tests/ruaudapi/api_fixture.h"
#include "tests/ruaudapi/reset_helpers.h"
#include "tests/support/clock_fixture.h"
#include "tests/usb/usb_machine.h"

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
  // Enumerates the audio interfaces (or each device's first) and opens
  // each with a handler.
  std::vector<device_enum_t> open_all(bool first_of_each_device = false) {
    platform::process_scope scope(process);
    std::vector<device_enum_t> items(8);
    int count = 8;
    char filter[] = "*";
    EXPECT_EQ(enum_compatible_devices(common::client_id_string, filter, items.data(), &count, 1), 0);
    items.resize(static_cast<std::size_t>(count));
    if (first_of_each_device) std::erase_if(items, [](const device_enum_t& item) { return item.ordinal != 0; });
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

// The real driver on two simulated M9vs with their own serials, in scaled
// time with the machine's threads, "disable_rukrnlap" 1: what one program
// does to one interface stays with it.
class TwoInterfacesEndToEnd : public usb_test::UsbMachineTest {
 protected:
  TwoInterfacesEndToEnd() : usb_test::UsbMachineTest(true) {}
  void SetUp() override {
    UsbMachineTest::SetUp();
    if (HasFatalFailure()) return;
    preset_parameter("disable_rukrnlap", 1);
    for (std::size_t i = 0; i < 2; ++i) {
      sim::interface_options options;
      options.serial = serials[i];
      plug_started(options);
      if (HasFatalFailure()) return;
      units[i] = {interface, port};
      port.reset();  // this fixture unplugs both
    }
  }
  void TearDown() override {
    for (plugged& unit : units)
      if (unit.port) bus->detach(unit.port);
    UsbMachineTest::TearDown();
  }

  // The device path of one of a unit's filters ("MIDIOUT01"): paths name
  // the instance, whose last part is the serial.
  static std::string path_of(std::size_t unit, const char* reference) {
    const auto lower = [](std::string text) {
      for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return text;
    };
    for (const common::guid* category : {&ks::category_render, &ks::category_capture})
      for (const std::string& path : user::ks_interface_paths(*category)) {
        const std::string text = lower(path), end = lower(reference);
        if (text.find(lower(serials[unit])) != std::string::npos && text.size() >= end.size() &&
            text.compare(text.size() - end.size(), end.size(), end) == 0)
          return path;
      }
    return {};
  }

  struct plugged {
    std::shared_ptr<sim::simulated_interface> model;
    std::shared_ptr<platform::usb::usb_bus_device> port;
  };
  static constexpr const char* serials[2] = {"YL000001", "YL000002"};
  plugged units[2];
};

TEST_F(TwoInterfacesEndToEnd, EachIsFoundNamedAndKeepsItsOwnRateThroughAReset) {
  program panel("control panel"), host("asio host");
  const auto found = panel.open_all(true);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(std::string(found[0].sort_key), serials[0]);
  EXPECT_EQ(std::string(found[1].sort_key), serials[1]);
  {
    platform::process_scope scope(panel.process);
    for (std::size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(serials[i]);
      iAudioDevice& device = *panel.opened[i];
      EXPECT_EQ(std::string(found[i].display_name), "M9v");
      EXPECT_EQ(std::string(device.info().serial_number), serials[i]);
      driver_info driver{};
      EXPECT_EQ(device.get_driver_info(&driver), 0);
      auto* usb_device = dynamic_cast<iUSBAudioDevice*>(&device);
      ASSERT_NE(usb_device, nullptr) << "a USB device object for " << found[i].hardware_id;
      device_info_usb usb{};
      EXPECT_EQ(usb_device->get_info(&usb), 0);
      EXPECT_EQ(usb.vendor_id, common::supported_usb_vendor_id);
      EXPECT_EQ(usb.product_id, common::supported_usb_product_id);
      EXPECT_EQ(device.get_samplerate(), static_cast<int>(common::rate_bit_44100));
    }
    char name[] = "Stage right";
    ASSERT_EQ(panel.opened[1]->set_device_parameter("custom_name", common::parameter_type_bytes, name, sizeof name), 0);
  }
  // Another program sees the new name on the second interface only.
  {
    const auto renamed = host.open_all(true);
    ASSERT_EQ(renamed.size(), 2u);
    EXPECT_EQ(std::string(renamed[0].display_name), "M9v");
    EXPECT_EQ(std::string(renamed[1].display_name), "Stage right");
    platform::process_scope scope(host.process);
    host.opened.pop_back();  // the host watches the first interface only
  }
  ASSERT_TRUE(watchers_waiting(3));

  {
    platform::process_scope scope(panel.process);
    ASSERT_EQ(panel.opened[0]->set_samplerate(static_cast<int>(common::rate_bit_48000)), ruapi_error_reset_needed);
    ASSERT_EQ(panel.opened[0]->initiate_reset(), 0);
  }
  EXPECT_TRUE(eventually([&] { return host.handler.calls == 1; }));
  EXPECT_TRUE(eventually([&] { return units[0].model->sample_rate(false) == 48000; }));
  run_ms(50);
  EXPECT_EQ(host.handler.calls, 1) << "one reset, heard once";
  EXPECT_EQ(units[1].model->sample_rate(false), 44100u) << "the other interface keeps its rate";

  host.opened.clear();
  ASSERT_EQ(host.open_all(true).size(), 2u);
  platform::process_scope scope(host.process);
  EXPECT_EQ(host.opened[0]->get_samplerate(), static_cast<int>(common::rate_bit_48000));
  EXPECT_EQ(host.opened[1]->get_samplerate(), static_cast<int>(common::rate_bit_44100));
}

TEST_F(TwoInterfacesEndToEnd, EachHasItsOwnMessagesMidiAndGroupMembership) {
  program plugin("plug-in");
  platform::process_scope scope(plugin.process);
  std::vector<usb_device_ptr> devices;
  std::vector<platform::handle> events;
  for (std::size_t i = 0; i < 2; ++i) {
    devices.emplace_back(create_usb_audio_device());
    ASSERT_EQ(devices[i]->open(path_of(i, "MIDIIN01").c_str(), common::client_id_string, nullptr), 0) << i;
    events.emplace_back();
    ASSERT_EQ(platform::objects::create_event("", platform::objects::event_reset::automatic, false, events[i]), 0u);
    ASSERT_EQ(devices[i]->register_notification(reinterpret_cast<void*>(static_cast<std::uintptr_t>(events[i])), 0),
              0);
  }

  // Scripted foot-switch messages: a press and a release on the first, the
  // pedal on the second; each queue holds its own interface's.
  sim::sysex_responder model(sim::interface_options::for_model(sim::interface_model::m9v));
  const std::vector<std::vector<std::uint8_t>> expected[2] = {
      {model.foot_switch(0, true), model.foot_switch(0, false)}, {model.pedal(64)}};
  units[0].model->run_script({{5, {sim::script_action_kind::foot_switch, 0, 1}},
                              {10, {sim::script_action_kind::foot_switch, 0, 0}}});
  units[1].model->run_script({{5, {sim::script_action_kind::pedal, 0, 64}}});
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(serials[i]);
    std::vector<std::vector<std::uint8_t>> received;
    for (int round = 0; round < 50 && received.size() < expected[i].size(); ++round) {
      platform::objects::wait_one(events[i], 100);
      for (;;) {
        unsigned char bytes[64];
        int length = sizeof bytes;
        const int result = devices[i]->recv_sysex(&length, bytes);
        if (result == ruapi_error_nothing_queued) break;
        ASSERT_EQ(result, 0);
        received.emplace_back(bytes, bytes + length);
      }
    }
    // Messages read in one wake-up come newest first; compare as sets.
    std::sort(received.begin(), received.end());
    auto wanted = expected[i];
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(received, wanted);
  }

  // An LED command and a note to each reach that interface alone.
  const std::vector<std::uint8_t> led = {0xF0, 0x7D, 0x7F, 0x48, 0x61, 0x00, 0x7F, 0xF7};
  std::vector<unsigned char> out(led.begin(), led.end());
  ASSERT_EQ(devices[1]->send_sysex(static_cast<int>(out.size()), out.data()), 0);
  EXPECT_TRUE(eventually([&] { return units[1].model->host().foot_switch_leds[0] == 0x7F; }));
  for (std::size_t i = 0; i < 2; ++i) {
    user::ks_client midi_out;
    ASSERT_EQ(midi_out.open_filter(path_of(i, "MIDIOUT01")), 0u) << i;
    ASSERT_EQ(midi_out.open_pin(0, user::ks_midi_format()), 0u);
    for (ks::ks_state state : {ks::ks_state::acquire, ks::ks_state::pause, ks::ks_state::run})
      ASSERT_EQ(midi_out.set_state(state), 0u);
    const std::uint8_t note = static_cast<std::uint8_t>(0x3C + i);
    std::vector<std::uint8_t> frame = {0, 0, 0, 0, 3, 0, 0, 0, 0x90, note, 0x64, 0};
    std::uint64_t token = 0;
    ASSERT_EQ(midi_out.push(frame, &token), 0u);
    ASSERT_EQ(midi_out.wait(token, 4000, nullptr), 0u);
  }
  EXPECT_EQ(units[0].model->host().foot_switch_leds[0], -1);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::vector<std::uint8_t> packets = units[i].model->received_midi_packets();
    const std::vector<std::uint8_t> note_packet = {0x09, 0x90, static_cast<std::uint8_t>(0x3C + i), 0x64};
    ASSERT_GE(packets.size(), 4u) << i;
    EXPECT_EQ(std::vector<std::uint8_t>(packets.end() - 4, packets.end()), note_packet) << i;
  }

  // One group binds both; a member cannot join twice, the USB device answers
  // no status, and the token is gone after the last release.
  void* token = nullptr;
  ASSERT_EQ(devices[0]->join(&token), 0);
  ASSERT_NE(token, nullptr);
  void* same = token;
  EXPECT_EQ(devices[1]->join(&same), 0);
  EXPECT_EQ(same, token);
  EXPECT_EQ(devices[0]->join(&same), ruapi_error_busy);
  int count = 2;
  device_status_t entries[2] = {};
  EXPECT_EQ(devices[0]->get_status(token, &count, entries), ruapi_error_general_failure);
  EXPECT_EQ(devices[1]->release(token), 0);
  EXPECT_EQ(devices[0]->release(token), 0);
  same = token;
  EXPECT_NE(devices[1]->join(&same), 0) << "the group ended with its last member";

  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(devices[i]->unregister_notification(), 0);
    platform::close_handle(events[i]);
  }
}

}  // namespace
}  // namespace ruaudapi_test
