// The road of a foot-switch press across programs, as its suites set it up:
// machinehost with a simulated interface (the kernel side), the API library
// in the machine's system folder, the plug-in installed with the factory
// bank, and vst2host running it in real time; what the interface received
// and what the host said, read with generous time-outs.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/package_constants.h"
#include "common/test_signals.h"
#include "common/wav_file.h"
#include "platform/core/machine_root.h"
#include "platform/ks/ks_guid.h"
#include "platform/registry/registry.h"
#include "platform/user/ks_client.h"
#include "plugin/core/foundation/YLinuxServices.h"
#include "tests/support/deliverable_library.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/probe_process.h"

namespace footswitch_test {

namespace fs = std::filesystem;
using yelt::test::machinehost_control;
using yelt::test::probe_process;

inline constexpr int kRate = 44100;
inline constexpr int kFootControlProgram = 3;
// Host parameters the plug-in reflects control events to.
inline constexpr int kM9vSwitchParameter = 0, kM9vPedalParameter = 1, kSwitch1Parameter = 2, kPedalParameter = 8;

// Messages as the interface received them, in hex.
inline const std::string kIdentityRequest = "F0 7E 7F 06 01 F7";

inline std::string hex(int byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte & 0xFF);
  return text;
}

// A maker message: frame, model byte, command, data.
inline std::string maker(char model, int command, std::vector<int> data = {}) {
  std::string text = "F0 " + hex(common::midi_manufacturer_byte) + " 7F " + hex(model) + " " + hex(command);
  for (int byte : data) text += " " + hex(byte);
  return text + " F7";
}

inline std::string led(char model, int index, bool on) { return maker(model, 0x61, {index, on ? 0x7F : 0x00}); }

inline bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) all.push_back(line);
  return all;
}

struct Automation {
  int index;
  float value;
  std::size_t frame;
};

// What vst2host said at the end of its run.
struct HostReport {
  std::vector<Automation> automation;
  std::size_t processed = 0;  // frames, as last said
  int program = -1;
  std::string text;
};

inline HostReport parseReport(const std::string& text) {
  HostReport report;
  report.text = text;
  for (const std::string& line : lines(text)) {
    Automation a{};
    int program = 0;
    std::size_t processed = 0;
    if (std::sscanf(line.c_str(), "instance 0: automation %d %f at frame %zu", &a.index, &a.value, &a.frame) == 3)
      report.automation.push_back(a);
    else if (std::sscanf(line.c_str(), "instance 0: at frame %zu", &processed) == 1)
      report.processed = processed;
    else if (std::sscanf(line.c_str(), "instance 0: program %d at the end", &program) == 1)
      report.program = program;
  }
  return report;
}

inline std::vector<Automation> automationOf(const HostReport& report, int index) {
  std::vector<Automation> picked;
  for (const Automation& a : report.automation)
    if (a.index == index) picked.push_back(a);
  return picked;
}

class FootSwitchRoad : public yelt::test::MachineTest {
protected:
  void SetUp() override {
    const fs::path system = machine_.root() / platform::system_folder_name;
    fs::create_directories(system / "drivers");
    fs::copy_file(DRIVER_MODULE, system / "drivers" / "ylm9p3au.so", fs::copy_options::overwrite_existing);
    fs::copy_file(YLM9P3AP_PATH, system / "ylm9p3ap.so", fs::copy_options::overwrite_existing);
    // The plug-in as an installer leaves it, with the factory bank.
    const fs::path install = machine_.root() / "program files" / "YELT" / "QOV";
    fs::create_directories(install);
    fs::copy(fs::path(YELT_QOV_INSTALL_IMAGE) / "resources", install / "resources", fs::copy_options::recursive);
    fs::copy(fs::path(YELT_QOV_INSTALL_IMAGE) / "fxbanks", install / "fxbanks", fs::copy_options::recursive);
    platform::scoped_reg_key key;
    ASSERT_EQ(platform::reg_create_key(platform::hkey_local_machine, YLinuxInstallPathSource::installKey,
                                       platform::registry::key_all_access, key.out()),
              platform::registry::error_success);
    ASSERT_EQ(platform::reg_set_string(key.get(), YLinuxInstallPathSource::installValue, install.string()),
              platform::registry::error_success);
    const fs::path vst = machine_.home() / ".vst";
    plugin = yelt::test::copy_library(YELT_PLUGIN_PATH, vst);
    yelt::test::copy_library(YELT_PLATFORM_PATH, vst / "yelt");
    // A steady A2: its fundamental at 110 Hz, Octave's one octave down at 55.
    common::WavAudio tone;
    tone.sampleRate = kRate;
    tone.channels.assign(2, std::vector<double>(static_cast<std::size_t>(kRate) * 60));
    for (std::size_t i = 0; i < tone.channels[0].size(); ++i)
      tone.channels[0][i] = tone.channels[1][i] = 0.4 * std::sin(2 * M_PI * 110.0 * static_cast<double>(i) / kRate);
    std::string error;
    ASSERT_TRUE(common::writeWavFile(input.string(), tone, error)) << error;
  }

  void TearDown() override {
    if (host) stopHost();
    if (machine) {
      EXPECT_EQ(machine->signal_and_wait(SIGTERM), 0);
    }
  }

  // machinehost with one started interface, `device`; false when none
  // started.
  bool startMachine(const std::string& spec) {
    machine = std::make_unique<probe_process>(MACHINEHOST, std::vector<std::string>{"--root", machine_.root().string()});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline)
      if (machine->read_line().rfind("serving ", 0) == 0) return (device = attachStarted(spec)) != 0;
    return false;
  }

  // Attaches an interface (machinehost answers once it started) and waits
  // until its filters are published here (a link opened before that finds
  // no interface, and no later change tells it). Answers its number, 0 when
  // it did not start. No other interface may be attached.
  int attachStarted(const std::string& spec) {
    int number = 0;
    if (std::sscanf(control("attach " + spec).c_str(), "attached %d", &number) != 1) return 0;
    return waitFor([] { return !user::ks_interface_paths(ks::category_render).empty(); }) ? number : 0;
  }

  // vst2host in real time on the factory program with the foot controls;
  // false unless it starts processing.
  bool startHost(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{plugin.string(), input.string(), output.string(), "--program",
                                  std::to_string(kFootControlProgram), "--real-time"};
    args.insert(args.end(), more.begin(), more.end());
    host = std::make_unique<probe_process>(VST2HOST_PATH, args);
    said.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline)
      if (host->read_line() == "instance 0: processing in real time") return true;
    return false;
  }

  // Reads what the host says until `enough` holds for all it said so far.
  bool hostSays(const std::function<bool(const HostReport&)>& enough) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!enough(parseReport(said))) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      const std::string line = host->read_line();
      if (!line.empty()) said += line + "\n";
    }
    return true;
  }

  // Waits until the host was told `count` values of host parameter `index`.
  bool automated(int index, std::size_t count) {
    return hostSays([&](const HostReport& report) { return automationOf(report, index).size() >= count; });
  }

  // Performs a control on the interface now and waits until the host was
  // told (its `count`th automation of parameter `index`) and processed half
  // a second more: each control sounds in frames of its own.
  void step(int device, const std::string& action, int index, std::size_t count) {
    script(device, "0 " + action + "\n");
    ASSERT_TRUE(automated(index, count)) << action << "\n" << said;
    const std::size_t heard = automationOf(parseReport(said), index)[count - 1].frame;
    ASSERT_TRUE(hostSays([&](const HostReport& report) { return report.processed >= heard + kRate / 2; })) << said;
  }

  // Ends the host's run (it keeps what it processed) and reads its report
  // to its end (writing the run's output comes before its last lines).
  HostReport stopHost() {
    ::kill(host->pid(), SIGINT);
    said += host->read_to_end(180);
    EXPECT_EQ(host->signal_and_wait(0), 0) << said;
    host.reset();
    return parseReport(said);
  }

  std::string control(const std::string& command) {
    std::vector<std::string> words;
    std::istringstream split(command);
    for (std::string word; split >> word;) words.push_back(word);
    std::string answer;
    for (const std::string& line : machinehost_control(MACHINEHOST, machine_.root().string(), words))
      answer += line + "\n";
    return answer;
  }

  std::vector<std::string> received(int device) { return lines(control("received " + std::to_string(device))); }

  // Waits until the interface received `message` (at least `times` times).
  bool receives(int device, const std::string& message, int times = 1) {
    return waitFor([&] {
      int seen = 0;
      for (const std::string& m : received(device)) seen += m == message;
      return seen >= times;
    });
  }

  // Waits until the interface received `then` after `first`.
  bool receivesAfter(int device, const std::string& first, const std::string& then) {
    return waitFor([&] {
      const std::vector<std::string> all = received(device);
      const auto at = std::find(all.begin(), all.end(), first);
      return at != all.end() && std::find(at + 1, all.end(), then) != all.end();
    });
  }

  // The interface's messages once at least `count` came.
  std::vector<std::string> settledMessages(int device, std::size_t count) {
    std::vector<std::string> all;
    waitFor([&] { return (all = received(device)).size() >= count; });
    return all;
  }

  void script(int device, const std::string& steps) {
    const fs::path file = machine_.root() / ("script" + std::to_string(++scripts) + ".txt");
    std::ofstream(file) << steps;
    ASSERT_EQ(control("script " + std::to_string(device) + " " + file.string()).rfind("script ", 0), 0u);
  }

  static common::WavAudio read(const fs::path& path) {
    common::WavAudio audio;
    std::string error;
    EXPECT_TRUE(common::readWavFile(path.string(), audio, error)) << error;
    return audio;
  }

  fs::path plugin;
  fs::path input = machine_.home() / "a2.wav";
  fs::path output = machine_.home() / "hosted.wav";
  std::unique_ptr<probe_process> machine;
  std::unique_ptr<probe_process> host;
  int device = 0;  // the started interface's number
  std::string said;  // by the host so far
  int scripts = 0;
};

}  // namespace footswitch_test
