// The device link on the simulated machine: the API library found in the
// machine's system folder, the driver, and a simulated P3.4e whose received
// messages are checked byte for byte ("disable_rukrnlap" 1: the in-driver
// client's traffic is not among them).
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/package_constants.h"
#include "platform/core/machine_root.h"
#include "plugin/core/device/VendorIONative.h"
#include "tests/usb/usb_machine.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// The manufacturer byte the link's own messages carry.
constexpr std::uint8_t M = common::midi_manufacturer_byte;

struct Listener : ListnerVendorIO {
  // event is the base's current event, copied under the lock because the tests read the record
  // from their own thread.
  void onDeviceEvent() override {
    std::lock_guard<std::mutex> guard(lock);
    events.push_back(event);
  }
  void onDeviceIdentified() override { identified.fetch_add(1); }
  std::vector<ControlEvent> recorded() {
    std::lock_guard<std::mutex> guard(lock);
    return events;
  }
  std::mutex lock;
  std::vector<ControlEvent> events;
  std::atomic<int> identified{0};
};

// Polls every 2 ms and gives up after 20 seconds.
bool waitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Keeps kinds 1 to 5, the control events, so the status report's kind 7 and other events don't
// enter the comparisons.
std::vector<ControlEvent> controlsOnly(const std::vector<ControlEvent>& events) {
  std::vector<ControlEvent> controls;
  for (const ControlEvent& event : events)
    if (event.kind >= 1 && event.kind <= 5) controls.push_back(event);
  return controls;
}

// Kind 1 becomes a pedal move with its value; any other kind becomes a foot switch with 1 for
// nonzero and 0 for zero, e.g. {2, 0, 127} gives foot switch 0, value 1.
sim::script_action actionFor(const ControlEvent& control) {
  sim::script_action action;
  action.kind = control.kind == 1 ? sim::script_action_kind::pedal : sim::script_action_kind::foot_switch;
  action.index = static_cast<std::uint8_t>(control.index);
  action.value = static_cast<std::uint32_t>(control.kind == 1 ? control.value : control.value != 0);
  return action;
}

class VendorLinkOnMachine : public usb_test::UsbMachineTest {
protected:
  VendorLinkOnMachine() : UsbMachineTest(true) {}

  void SetUp() override {
    UsbMachineTest::SetUp();
    // The link looks for the library in the system folder; overwrite_existing lets a repeated
    // setup succeed.
    std::filesystem::copy_file(YLM9P3AP_PATH, platform::system_folder() / "ylm9p3ap.so",
                               std::filesystem::copy_options::overwrite_existing);
  }

  void plugP34e(std::uint16_t release) {
    sim::interface_options options;
    options.model = sim::interface_model::p34e;
    options.release = release;
    options.version = {1, 0, 2};
    // Set before the interface is plugged.
    preset_parameter("disable_rukrnlap", 1);
    plug_started(options);
    settle_workers();
  }
};

TEST_F(VendorLinkOnMachine, IdentifiesTheP34eAndCarriesItsControlsAndLeds) {
  plugP34e(0x2010);
  Listener listener;
  VendorIO::VendorIONative link(&listener);
  ASSERT_TRUE(link.open());
  char firmware[64], driver[64];
  link.firmwareText(firmware);
  link.driverText(driver);
  // Release 0x2010 reads as "LE v2.0.0", as in the parser's release table.
  EXPECT_STREQ(firmware, "LE v2.0.0");
  EXPECT_NE(driver[0], 0);
  ASSERT_TRUE(waitFor([&] { return listener.identified.load() == 1; }));
  EXPECT_EQ(link.deviceState().model, 2);
  // The version {1, 0, 2} given at plug time reads back as "102".
  EXPECT_STREQ(link.deviceState().version, "102");
  // The status request that follows is answered with a status report.
  ASSERT_TRUE(waitFor([&] {
    for (const ControlEvent& event : listener.recorded())
      if (event.kind == 7) return true;
    return false;
  }));

  // Controls in quick succession: each arrives once and in order, also
  // when some come while the link reads.
  const std::vector<ControlEvent> expected = {{2, 0, 127}, {2, 0, 0}, {1, 0, 100}, {2, 4, 127}};
  // All four are performed without waiting, so later ones can arrive while the link still reads
  // earlier ones.
  for (const ControlEvent& control : expected) interface->perform(actionFor(control));
  ASSERT_TRUE(waitFor([&] { return controlsOnly(listener.recorded()).size() >= expected.size(); }));
  EXPECT_EQ(controlsOnly(listener.recorded()), expected);
  // The pedal event also updates the device state.
  EXPECT_EQ(link.deviceState().largePedal, 100);

  // The LED value goes out high byte first: 0x007F sends 0x00, 0x7F.
  link.setLed(0x007F);
  // Exactly the open message, the status request that follows identification and the LED message,
  // in that order.
  const std::vector<Bytes> sent = {
      {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
      {0xF0, M, 0x7F, 'I', 0x7B, 0xF7},
      {0xF0, M, 0x7F, 'I', 0x61, 0x00, 0x7F, 0xF7},
  };
  ASSERT_TRUE(waitFor([&] { return interface->received_sysex().size() >= sent.size(); }));
  EXPECT_EQ(interface->received_sysex(), sent);
  link.close();
}

// The pedal swept again and again in bursts while the link reads: every
// position reaches the listener once, in the order the interface sent it.
TEST_F(VendorLinkOnMachine, AFloodOfPedalPositionsArrivesWholeAndInOrder) {
  plugP34e(0x2000);
  Listener listener;
  VendorIO::VendorIONative link(&listener);
  ASSERT_TRUE(link.open());
  ASSERT_TRUE(waitFor([&] { return listener.identified.load() == 1; }));
  // Values wrap at 128 (n & 0x7F), e.g. n = 130 sends 2; the 300 µs pause after every seventh
  // position makes the sends come in bursts of seven.
  constexpr int kPositions = 600;
  for (int n = 0; n < kPositions; ++n) {
    interface->perform(actionFor({1, 0, n & 0x7F}));
    if (n % 7 == 6) std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  // On time-out the count that did arrive is printed.
  ASSERT_TRUE(waitFor([&] { return controlsOnly(listener.recorded()).size() >= kPositions; }))
      << controlsOnly(listener.recorded()).size();
  const std::vector<ControlEvent> events = controlsOnly(listener.recorded());
  ASSERT_EQ(events.size(), static_cast<std::size_t>(kPositions));
  // ASSERT stops at the first wrong position and prints its index.
  for (int n = 0; n < kPositions; ++n) ASSERT_EQ(events[n], (ControlEvent{1, 0, n & 0x7F})) << n;
  link.close();
}

TEST_F(VendorLinkOnMachine, ARemovedInterfaceLetsTheLinkCloseAndANewOneOpen) {
  plugP34e(0x0102);
  Listener listener;
  auto link = std::make_unique<VendorIO::VendorIONative>(&listener);
  ASSERT_TRUE(link->open());
  char firmware[64];
  link->firmwareText(firmware);
  // Release 0x0102 reads as "v12".
  EXPECT_STREQ(firmware, "v12");
  ASSERT_TRUE(waitFor([&] { return listener.identified.load() == 1; }));
  // The interface is removed while the link is still open; the link is closed only after
  // run_ms(50).
  unplug();
  run_ms(50);
  link.reset();  // closes: the callback thread ends
  plugP34e(0x2000);
  // The same listener is reused, so its identified count goes from 1 to 2.
  link = std::make_unique<VendorIO::VendorIONative>(&listener);
  ASSERT_TRUE(link->open());
  link->firmwareText(firmware);
  EXPECT_STREQ(firmware, "v2.0.0");
  ASSERT_TRUE(waitFor([&] { return listener.identified.load() == 2; }));
}

}  // namespace
