// The instance hub on a machine that machinehost hosts in another process,
// with the package's driver and API library; real time, real processes.
// Two instances in this process share one hub whose device link reaches the
// P3.4e there: an interface added and removed arrives here as window
// messages and reopens the one link once per notice; the last instance
// takes the hub down and a new one brings log, loader and link back. The
// same in a vst2host process with the installed plug-in, whose own message
// thread serves the notification window. And with MIDI control switched on
// as the editor's button does, the host's control change 65 presses SWITCH
// 1 and lights its LED on the interface, while the interface's own press
// is not taken.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/package_constants.h"
#include "platform/core/machine_root.h"
#include "platform/ks/ks_guid.h"
#include "platform/registry/registry.h"
#include "platform/user/device_change.h"
#include "platform/user/ks_client.h"
#include "platform/user/window_table.h"
#include "plugin/core/assigner/Assigner.h"
#include "plugin/core/controller/InstController.h"
#include "plugin/core/device/VendorIONative.h"
#include "plugin/core/foundation/Win32NotificationWindow.h"
#include "plugin/core/foundation/YLinuxServices.h"
#include "plugin/core/graph/DspLoader.h"
#include "plugin/core/graph/TypeLib.h"
#include "plugin/core/hub/MultiInstance.h"
#include "tests/plugin/controller/controller_fakes.h"
#include "tests/plugin/dsp_main_fixture.h"
#include "tests/support/deliverable_library.h"
#include "tests/support/probe_process.h"

namespace {

namespace fs = std::filesystem;
namespace pu = platform::user;
using yelt::test::machinehost_control;
using yelt::test::probe_process;
using yelt::test::pumpUntil;

// Generous: CI runs this under sanitizers on a loaded machine.
constexpr int kPatienceMs = 60000;

// The real link, its opens counted.
struct CountedLink : VendorIO::VendorIONative {
  CountedLink(ListnerVendorIO& hub, std::atomic<int>& opens) : VendorIONative(&hub), opens(opens) {}
  bool open() override {
    ++opens;
    return VendorIONative::open();
  }
  std::atomic<int>& opens;
};

// Counts the device-change messages the notification window hands out, as
// the hub's watcher sees them (message thread).
struct NoticeCounter : WindowMessageListener {
  void handleWindowMessage(std::uint32_t message, std::uint64_t, std::int64_t) override {
    if (message == pu::wm_devicechange) ++notices;
  }
  int notices = 0;
};

int welcomeLines(const juce::File& log) {
  juce::StringArray lines;
  lines.addLines(log.loadFileAsString());
  int count = 0;
  for (const juce::String& line : lines) count += line.contains("QOV Plug-in log start:") ? 1 : 0;
  return count;
}

// Polls in real time, running no message loop.
bool within(int ms, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class HubOnHostedMachine : public dsptest::DspMainTest {
protected:
  void SetUp() override {
    const fs::path root = platform::machine_root();
    fs::create_directories(platform::drivers_folder());
    fs::copy_file(DRIVER_MODULE, platform::drivers_folder() / "ylm9p3au.so", fs::copy_options::overwrite_existing);
    fs::copy_file(YLM9P3AP_PATH, platform::system_folder() / "ylm9p3ap.so", fs::copy_options::overwrite_existing);
    host = std::make_unique<probe_process>(
        MACHINEHOST, std::vector<std::string>{"--root", root.string(), "--attach", "p34e,param=disable_rukrnlap:1"});
    bool serving = false;
    for (std::string line = host->read_line(); !line.empty() && !serving; line = host->read_line())
      serving = line.rfind("serving ", 0) == 0;
    ASSERT_TRUE(serving);
    // The interface starts after the host serves: wait until this process
    // sees it, so the first link finds it.
    ASSERT_TRUE(within(kPatienceMs, [] { return !user::ks_interface_paths(ks::category_render).empty(); }));
    HubPartMakers makers = HubPartMakers::defaults();
    makers.deviceLink = [this](ListnerVendorIO& hub) {
      ++linksMade;
      return std::make_unique<CountedLink>(hub, opens);
    };
    MultiInstance::setPartMakers(makers);
  }
  void TearDown() override {
    instances.clear();
    MultiInstance::restoreDefaultPartMakers();
    if (host) {
      EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
    }
  }

  DspMain& newInstance() {
    instances.push_back(std::make_unique<DspMain>());
    EXPECT_TRUE(instances.back()->ensureInitialised());
    return *instances.back();
  }
  static int on(DspMain& instance, int number) {
    return instance.getController()->dispatchCommand(number, 0, 0, 0, nullptr);
  }
  // machinehost's control command; its first line.
  static std::string control(const std::vector<std::string>& words) {
    const std::vector<std::string> lines = controlLines(words);
    return lines.empty() ? std::string() : lines.front();
  }
  // The interface's count of received system-exclusive messages ("sysex=N"
  // of the host's state line), -1 when unreadable.
  static int receivedSysex() {
    const std::string state = control({"state", "1"});
    const auto at = state.find(" sysex=");
    return at == std::string::npos ? -1 : std::atoi(state.c_str() + at + 7);
  }
  // All lines of a control command's answer.
  static std::vector<std::string> controlLines(const std::vector<std::string>& words) {
    return machinehost_control(MACHINEHOST, platform::machine_root().string(), words);
  }
  static bool identifiedP34e() {
    MultiInstance* hub = MultiInstance::getInstanceIfCreated();
    return hub && hub->identifiedModel() == 2;
  }

  std::unique_ptr<probe_process> host;
  std::vector<std::unique_ptr<DspMain>> instances;
  std::atomic<int> opens{0};
  int linksMade = 0;
};

TEST_F(HubOnHostedMachine, TwoInstancesShareOneLinkThatDeviceChangesReopen) {
  DspMain& first = newInstance();
  MultiInstance* hub = MultiInstance::getInstanceIfCreated();
  DspLoader* loader = processDspLoader();
  DspMain& second = newInstance();
  ASSERT_NE(hub, nullptr);
  EXPECT_EQ(MultiInstance::getInstanceIfCreated(), hub);
  EXPECT_EQ(processDspLoader(), loader);
  const juce::File log = userSetting().getChildFile("ErrLog.log");
  EXPECT_EQ(welcomeLines(log), 1) << "one error log";
  EXPECT_EQ(on(first, InstCommand::isActiveInstance), -1);
  EXPECT_EQ(on(second, InstCommand::isActiveInstance), 0);
  // The link crossed to the other process and identified the interface.
  ASSERT_TRUE(pumpUntil(identifiedP34e, kPatienceMs));
  EXPECT_EQ(linksMade, 1);
  EXPECT_EQ(opens.load(), 1);

  // A window of this process registered for render interfaces sees when the
  // host has told the removal; by then every window was told as often.
  auto counter = std::make_shared<NoticeCounter>();
  Win32NotificationWindow::addListener(counter);
  const pu::window_handle probe = pu::create_window("Probe", "");
  ASSERT_NE(pu::register_device_notification(probe, ks::category_render), 0u);
  int probeNotices = 0;
  bool removed = false;
  const auto takeProbe = [&] {
    pu::posted_message message;
    while (pu::get_message(probe, message, 0)) {
      if (message.message != pu::wm_devicechange) continue;
      probeNotices += message.wparam == pu::dbt_devnodes_changed ? 1 : 0;
      removed = removed || message.wparam == pu::dbt_deviceremovecomplete;
      pu::take_device_interface_notice(message.lparam);
    }
  };
  ASSERT_EQ(control({"attach", "m9v,serial=YLX,param=disable_rukrnlap:1"}).rfind("attached 2 ", 0), 0u);
  ASSERT_EQ(control({"detach", "2"}), "detached 2");
  ASSERT_TRUE(pumpUntil(
      [&] {
        takeProbe();
        return removed && counter->notices == probeNotices;
      },
      kPatienceMs))
      << counter->notices << " notices here, " << probeNotices << " at the probe";
  EXPECT_GE(counter->notices, 2);
  // One close and open per notice, of the one link the hub was made with.
  EXPECT_EQ(opens.load(), 1 + counter->notices);
  EXPECT_EQ(linksMade, 1);
  ASSERT_TRUE(pumpUntil(identifiedP34e, kPatienceMs)) << "the reopened link found the P3.4e again";
  Win32NotificationWindow::removeListener(counter);
  pu::destroy_window(probe);

  // Command 66 on the second moves the hardware to it.
  EXPECT_EQ(on(second, InstCommand::makeActiveInstance), -1);
  EXPECT_EQ(on(first, InstCommand::isActiveInstance), 0);
  EXPECT_EQ(on(second, InstCommand::isActiveInstance), -1);

  // Both gone: the hub with them; a third brings log, loader and link back.
  instances.clear();
  EXPECT_EQ(MultiInstance::getInstanceIfCreated(), nullptr);
  EXPECT_EQ(processDspLoader(), nullptr);
  EXPECT_EQ(juce::Logger::getCurrentLogger(), nullptr);
  DspMain& third = newInstance();
  EXPECT_NE(processDspLoader(), nullptr);
  EXPECT_EQ(welcomeLines(log), 2);
  EXPECT_EQ(linksMade, 2);
  EXPECT_EQ(on(third, InstCommand::isActiveInstance), -1);
  ASSERT_TRUE(pumpUntil(identifiedP34e, kPatienceMs));
}

TEST_F(HubOnHostedMachine, WithMidiControlOnTheHostsControlChange65PressesSwitch1AndTheInterfacesPressDoesNot) {
  DspMain& instance = newInstance();
  instance.prepareToPlay(44100, 128);
  ASSERT_TRUE(pumpUntil(identifiedP34e, kPatienceMs));
  InstController& controller = *instance.getController();
  juce::String octave("Octave");
  ASSERT_EQ(controller.dispatchCommand(InstCommand::insertItem, 0, 0, 0, &octave), InstCommand::kSuccess);
  TypeLib* item = nullptr;
  ASSERT_EQ(controller.dispatchCommand(InstCommand::getChainItem, 0, 0, 0, &item), InstCommand::kSuccess);
  // The assigner as the editor's section gets it, command 67.
  ControlEventAssigner* events = nullptr;
  ASSERT_EQ(controller.dispatchCommand(InstCommand::getAssigner, 0, 0, 0, &events), InstCommand::kSuccess);
  auto* assigner = dynamic_cast<Assigner*>(events);
  ASSERT_NE(assigner, nullptr);
  if (assigner->isGlobalMode()) assigner->toggleGlobalMode();
  constexpr int kSwitch1 = 2, kOnOff = 0, kSwitch1Parameter = 2;
  ASSERT_TRUE(assigner->assignTarget(item, kSwitch1, 1, 1, kOnOff, false));
  const int on = item->getStepCount(kOnOff);
  ASSERT_GT(on, 0);
  // The editor's MIDI button.
  ASSERT_TRUE(assigner->toggleMidiControl());

  // The interface's own press reaches the instance and is not taken: the
  // host is not told, and the toggle stays off.
  const fs::path script = platform::machine_root() / "press.txt";
  std::ofstream(script) << "0 switch 0 down\n";
  ASSERT_EQ(control({"script", "1", script.string()}).rfind("script ", 0), 0u);
  ASSERT_TRUE(within(kPatienceMs, [] {
    return MultiInstance::getInstanceIfCreated()->currentControlEvent() == ControlEvent{2, 0, 127};
  }));
  EXPECT_EQ(instance.hostParameter(kSwitch1Parameter), 0.0f);

  // The host's control change 65 presses SWITCH 1 and releases it, twice:
  // the toggle goes on, then off.
  const auto block = [&](int value) {
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 65, value), 0);
    dsptest::process(instance, dsptest::stereoTone(110.0, 128.0 / 44100.0), 128, midi);
  };
  block(127);
  EXPECT_EQ(item->getParamStep(kOnOff, true), on);
  EXPECT_EQ(instance.hostParameter(kSwitch1Parameter), 1.0f);
  block(0);
  EXPECT_EQ(instance.hostParameter(kSwitch1Parameter), 0.0f);
  EXPECT_EQ(item->getParamStep(kOnOff, true), on) << "a release keeps the toggle";
  block(127);
  EXPECT_EQ(item->getParamStep(kOnOff, true), 0);

  // The interface's last messages: the button's round of LEDs off, then
  // LED 1 lit by the host's first press and put out by its second, and by
  // nothing else.
  const auto led = [](int index, bool lit) {
    char text[64];
    std::snprintf(text, sizeof text, "F0 %02X 7F 49 61 %02X %02X F7", common::midi_manufacturer_byte, index,
                  lit ? 0x7F : 0x00);
    return std::string(text);
  };
  std::vector<std::string> tail;
  for (int index = 0; index < 5; ++index) tail.push_back(led(index, false));
  tail.push_back(led(0, true));
  tail.push_back(led(0, false));
  std::vector<std::string> received;
  EXPECT_TRUE(within(kPatienceMs, [&] {
    received = controlLines({"received", "1"});
    return received.size() >= tail.size() &&
           std::equal(tail.begin(), tail.end(), received.end() - static_cast<long>(tail.size()));
  })) << ::testing::PrintToString(received);
  item->release();
}

// The host's answer to a command, waiting as long as the machine needs.
std::string answer(probe_process& host, const std::string& command) {
  std::string line = host.ask(command);
  for (int wait = 0; line.empty() && wait < kPatienceMs / 10000; ++wait) line = host.read_line();
  return line;
}

class HubInVst2Host : public HubOnHostedMachine {
protected:
  void SetUp() override {
    HubOnHostedMachine::SetUp();
    platform::scoped_reg_key key;
    ASSERT_EQ(platform::reg_create_key(platform::hkey_local_machine, YLinuxInstallPathSource::installKey,
                                       platform::registry::key_all_access, key.out()),
              platform::registry::error_success);
    ASSERT_EQ(platform::reg_set_string(key.get(), YLinuxInstallPathSource::installValue,
                                       (machine_.root() / "install").string()),
              platform::registry::error_success);
    const fs::path vst = machine_.home() / ".vst";
    plugin = yelt::test::copy_library(YELT_PLUGIN_PATH, vst);
    yelt::test::copy_library(YELT_PLATFORM_PATH, vst / "yelt");
  }
  fs::path plugin;
};

TEST_F(HubInVst2Host, TwoInstancesInTheHostShareTheHubAndFollowDeviceChanges) {
  probe_process vst2host(VST2HOST_PATH, {plugin.string(), "--instances", "2", "--program", "0", "--hold"});
  std::string line;
  for (int wait = 0; line.rfind("holding", 0) != 0 && wait < kPatienceMs / 10000; ++wait) line = vst2host.read_line();
  ASSERT_EQ(line, "holding 2 instance(s)");
  const juce::File log = userSetting().getChildFile("ErrLog.log");
  EXPECT_EQ(welcomeLines(log), 1) << "one hub, one error log";
  // Its link reached the P3.4e here.
  ASSERT_TRUE(within(kPatienceMs, [] { return receivedSysex() > 0; })) << control({"state", "1"});

  // An interface added and removed: the host's notices reach that process,
  // whose link opens again and asks the P3.4e who it is.
  const int before = receivedSysex();
  ASSERT_EQ(control({"attach", "m9v,serial=YLX,param=disable_rukrnlap:1"}).rfind("attached 2 ", 0), 0u);
  ASSERT_EQ(control({"detach", "2"}), "detached 2");
  EXPECT_TRUE(within(kPatienceMs, [&] { return receivedSysex() > before; })) << receivedSysex();

  // Both gone, a third brings the hub back: a new log start, a new link.
  EXPECT_EQ(answer(vst2host, "close 0"), "closed 0");
  EXPECT_EQ(answer(vst2host, "close 1"), "closed 1");
  const int closed = receivedSysex();
  EXPECT_EQ(answer(vst2host, "open"), "opened 2");
  EXPECT_EQ(welcomeLines(log), 2);
  EXPECT_TRUE(within(kPatienceMs, [&] { return receivedSysex() > closed; })) << receivedSysex();
  vst2host.ask("quit");
  EXPECT_EQ(vst2host.signal_and_wait(0), 0);
}

}  // namespace
