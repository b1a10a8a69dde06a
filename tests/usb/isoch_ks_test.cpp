// Isochronous engines behind kernel streaming filters, driven from user
// mode: the driver is plugged through Plug and Play with a device whose
// start of streaming makes the engines on the simulated interface and a
// minimal filter for each; a client opens a pin on each filter with
// user::ks_client, plays a signal into the output pin and reads it back in
// loopback through a 32-bit and a 16-bit input pin.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/ks/ks_guid.h"
#include "platform/ks/pnp_manager.h"
#include "platform/user/ks_client.h"
#include "tests/usb/isoch_fixture.h"
#include "tests/usb/isoch_test_filter.h"
#include "usb/ks_binding.h"

namespace usb_test {
namespace {

constexpr const char* service = "ylm9p3au";
constexpr const char* instance = "USB\\VID_F1E7&PID_0390\\SERIAL01";
constexpr std::uint32_t rate = 48000;

// What the device's start of streaming finds: the bus port of the interface.
std::shared_ptr<platform::usb::usb_bus_device> interface_port;

// The test device whose streaming is the isochronous engines of the
// interface, each published with its minimal filter.
class streaming_device : public isoch_test_device {
 protected:
  nt_status start_streaming() override {
    if (engines().empty()) {
      auto made = make_isoch_engines(interface_port, *this, sim::interface_options{}, rate, [](auto&&... arguments) {
        return std::make_shared<usb::IsochAudioEngine>(std::forward<decltype(arguments)>(arguments)...);
      });
      for (const auto& engine : {made.second, made.first}) {
        add_engine(engine);
        create_filter_factory(engine->filter_kind(), isoch_test_filter(engine->is_output()), engine);
      }
    }
    for (const auto& engine : engines()) {
      engine->set_start_time((std::int64_t{frame_source()} + 10) * 10000);
      if (const nt_status status = engine->start(); status != common::status_success) return status;
    }
    return common::status_success;
  }
  void stop_streaming() override {
    for (const auto& engine : engines()) engine->stop();
  }

 public:
  std::function<std::uint32_t()> frame_source;
};

class IsochKsTest : public yelt::test::KernelTest {
 protected:
  void SetUp() override {
    create_parameter_keys();
    const auto bytes = dword_bytes(1);
    bus = std::make_unique<platform::usb::usb_bus>(platform::the_clock(), 1000);
    interface = std::make_shared<sim::simulated_interface>(sim::interface_options{});
    interface->set_loopback(true);
    interface_port = bus->attach(interface);
    machine = std::make_unique<ks::pnp_manager>(ks::ks_worker::mode::pump);
    ASSERT_EQ(machine->load_driver(service, [](ks::ks_driver_object* driver, std::string_view path) {
      return usb::ks_driver_entry(driver, path, [] {
        auto device = std::make_unique<streaming_device>();
        device->frame_source = [] { return current_bus->current_frame(); };
        return std::unique_ptr<usb::AudioDevice>(std::move(device));
      });
    }), common::status_success);
    current_bus = bus.get();
    ks::device_description description;
    description.instance_id = instance;
    description.hardware_ids = {"USB\\VID_F1E7&PID_0390"};
    description.service = service;
    description.device_description = "M9v";
    ASSERT_EQ(machine->plug(description), common::status_success);
  }
  void TearDown() override {
    machine.reset();
    bus->detach(interface_port);
    interface_port.reset();
    bus.reset();
  }

  std::string path(const common::guid& category) {
    const auto paths = user::ks_interface_paths(category);
    return paths.empty() ? std::string() : paths.front();
  }

  static inline platform::usb::usb_bus* current_bus = nullptr;
  yelt::test::ScopedWaitingStep stepping;
  std::unique_ptr<platform::usb::usb_bus> bus;
  std::shared_ptr<sim::simulated_interface> interface;
  std::unique_ptr<ks::pnp_manager> machine;
};

TEST_F(IsochKsTest, ASignalPlayedIntoAPinComesBackThroughPinsOfBothWidths) {
  user::ks_client player, capture32, capture16;
  ASSERT_EQ(player.open_filter(path(ks::category_render)), 0u);
  ASSERT_EQ(capture32.open_filter(path(ks::category_capture)), 0u);
  ASSERT_EQ(capture16.open_filter(path(ks::category_capture)), 0u);
  ASSERT_EQ(player.open_pin(isoch_test_pin, user::ks_pcm_format(2, rate, 32, 24)), 0u);
  ASSERT_EQ(capture32.open_pin(isoch_test_pin, user::ks_pcm_format(2, rate, 32, 24)), 0u);
  ASSERT_EQ(capture16.open_pin(isoch_test_pin, user::ks_pcm_format(2, rate, 16, 16)), 0u);
  ASSERT_EQ(capture32.set_state(ks::ks_state::run), 0u);
  ASSERT_EQ(capture16.set_state(ks::ks_state::run), 0u);

  // 200 ms in frames of 10 ms, every bit pattern.
  std::vector<std::int32_t> signal(rate / 5 * 2);
  std::uint64_t state = 7;
  for (auto& sample : signal) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    sample = static_cast<std::int32_t>(state >> 32);
  }
  const std::size_t frame_samples = rate / 100 * 2;
  ASSERT_EQ(player.set_state(ks::ks_state::run), 0u);
  std::vector<std::uint64_t> played;
  for (std::size_t at = 0; at < signal.size(); at += frame_samples) {
    std::vector<std::uint8_t> frame(frame_samples * 4);
    std::memcpy(frame.data(), signal.data() + at, frame.size());
    played.emplace_back();
    ASSERT_EQ(player.push(frame, &played.back()), 0u);
  }
  // Capture frames queued ahead, as an application keeps them.
  std::vector<std::uint64_t> wanted32, wanted16;
  for (int i = 0; i < 40; ++i) {
    wanted32.emplace_back();
    wanted16.emplace_back();
    ASSERT_EQ(capture32.pull(static_cast<std::uint32_t>(frame_samples * 4), &wanted32.back()), 0u);
    ASSERT_EQ(capture16.pull(static_cast<std::uint32_t>(frame_samples * 2), &wanted16.back()), 0u);
  }
  for (std::uint64_t token : played) ASSERT_EQ(player.wait(token, 2000, nullptr), 0u);
  // A frame completes once its ring slot holds it; the mixer plays the
  // last few afterwards.
  yelt::test::step_ms(100);

  const std::vector<std::int32_t> wire = interface->captured_output();
  const std::size_t lead = static_cast<std::size_t>(
      std::find_if(wire.begin(), wire.end(), [](std::int32_t s) { return s != 0; }) - wire.begin());
  ASSERT_LE(lead + signal.size(), wire.size());
  for (std::size_t i = 0; i < signal.size(); ++i)
    ASSERT_EQ(static_cast<std::uint32_t>(wire[lead + i]), static_cast<std::uint32_t>(signal[i]) & 0xFFFFFF00u) << i;

  std::vector<std::int32_t> in32;
  std::vector<std::int16_t> in16;
  for (std::size_t k = 0; k < wanted32.size(); ++k) {
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(capture32.wait(wanted32[k], 2000, &bytes), 0u) << k;
    const std::size_t old = in32.size();
    in32.resize(old + bytes.size() / 4);
    std::memcpy(in32.data() + old, bytes.data(), bytes.size() / 4 * 4);
    ASSERT_EQ(capture16.wait(wanted16[k], 2000, &bytes), 0u) << k;
    const std::size_t old16 = in16.size();
    in16.resize(old16 + bytes.size() / 2);
    std::memcpy(in16.data() + old16, bytes.data(), bytes.size() / 2 * 2);
  }
  const std::size_t start = static_cast<std::size_t>(
      std::find_if(in32.begin(), in32.end(), [](std::int32_t s) { return s != 0; }) - in32.begin());
  ASSERT_LE(start + signal.size(), in32.size());
  for (std::size_t i = 0; i < signal.size(); ++i) ASSERT_EQ(in32[start + i], wire[lead + i]) << i;
  ASSERT_LE(start + signal.size(), in16.size());
  for (std::size_t i = 0; i < signal.size(); ++i)
    ASSERT_EQ(in16[start + i], static_cast<std::int16_t>(wire[lead + i] >> 16)) << i;
}

}  // namespace
}  // namespace usb_test
