#pragma once
// The ASIO road across programs: a fresh machine with the driver package
// installed and registered (the kernel driver in its drivers folder, the
// device API library and the ASIO driver in its system folder), machinehost
// started on it, and the test ASIO host run as a client program whose lines
// the test reads. Real time, real processes.
// Needs MACHINEHOST, ASIOHOST, DRIVER_MODULE, YLM9P3AP_PATH and
// YLM9P3ASO_PATH defined.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/register_server.h"
#include "platform/core/machine_root.h"
#include "platform/core/platform_library.h"
#include "platform/ks/ks_guid.h"
#include "platform/user/ks_client.h"
#include "tests/support/child_process.h"
#include "tests/support/deliverable_library.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/probe_process.h"

namespace sim_test {

using yelt::test::machinehost_control;
using yelt::test::probe_process;

// A looped-back M9v with the in-driver client off, starting at `rate`.
inline std::string looped_m9v(unsigned rate) {
  return "m9v,input=loopback,param=disable_rukrnlap:1,param=def_sr:" + std::to_string(rate);
}

// What a streaming asiohost printed.
struct asio_lines {
  std::vector<std::string> lines;

  bool has(const std::string& line) const {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  }
  // The number after the first line that starts with `label`, -1 when none.
  long long figure(const std::string& label) const {
    for (const auto& l : lines)
      if (l.rfind(label, 0) == 0) return std::atoll(l.c_str() + label.size());
    return -1;
  }
  // The first line that starts with `prefix`, empty when none.
  std::string starting(const std::string& prefix) const {
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) return l;
    return {};
  }
  // The run failed on its real-time figures alone (drop-outs, late or
  // repeated halves, the round trip), everything else whole.
  bool failed_on_real_time_only() const { return !starting("FAILED: real time:").empty(); }
  bool verdict() const {
    for (const auto& l : lines)
      if (l == "PASSED" || l.rfind("FAILED", 0) == 0) return true;
    return false;
  }
  std::string text() const {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
  }
};

class AsioRoadTest : public yelt::test::MachineTest {
 protected:
  void SetUp() override {
    const auto system = platform::system_folder();
    std::filesystem::create_directories(system / "drivers");
    // The platform library and Avrt.so, as machine init places them: the
    // buffer thread registers with the scheduler as it does on a machine.
    ASSERT_EQ(platform::place_system_libraries(system), 0);
    std::filesystem::copy_file(DRIVER_MODULE, system / "drivers" / "ylm9p3au.so",
                               std::filesystem::copy_options::overwrite_existing);
    yelt::test::copy_library(YLM9P3AP_PATH, system);
    yelt::test::copy_library(YLM9P3ASO_PATH, system);
    ASSERT_EQ(platform::com::run_register_server(std::vector<std::string>{"/s", "ylm9p3aso.dll"}),
              platform::com::register_exit_ok);
  }

  static std::filesystem::path root() { return std::getenv(platform::machine_root_variable); }

  // machinehost serving `spec` (attached and started), once this program
  // sees its render interface.
  static std::unique_ptr<probe_process> start_host(const std::string& spec) {
    auto host = std::make_unique<probe_process>(MACHINEHOST,
                                                std::vector<std::string>{"--root", root().string(), "--attach", spec});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (std::string line; std::chrono::steady_clock::now() < end;) {
      line = host->read_line();
      if (line.rfind("serving ", 0) == 0)
        return yelt::test::eventually([] { return !user::ks_interface_paths(ks::category_render).empty(); })
                   ? std::move(host)
                   : nullptr;
    }
    return nullptr;
  }

  // A control command to the root's machine host; its answer.
  static std::string control(const std::vector<std::string>& words) {
    const std::vector<std::string> lines = machinehost_control(MACHINEHOST, root().string(), words);
    return lines.empty() ? std::string() : lines.front();
  }

  static std::unique_ptr<probe_process> start_asiohost(std::vector<std::string> args) {
    args.insert(args.begin(), "--stream");
    return std::make_unique<probe_process>(ASIOHOST, args);
  }

  // Reads lines into `seen` until one starts with one of `prefixes`
  // (answered), a verdict comes, or `seconds` pass (empty answer).
  static std::string wait_for(probe_process& program, const std::vector<std::string>& prefixes, int seconds,
                              asio_lines& seen) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      std::string line = program.read_line();
      if (line.empty()) continue;
      seen.lines.push_back(line);
      for (const auto& prefix : prefixes)
        if (line.rfind(prefix, 0) == 0) return line;
      if (line == "PASSED" || line.rfind("FAILED", 0) == 0) return {};
    }
    return {};
  }

  // Ends a run that streams until its input closes (--until-closed), reads
  // to the verdict ("PASSED" or "FAILED: ..."), prints what came and
  // answers the exit code (-1 when no verdict came in `seconds`).
  static int finish(probe_process& program, int seconds, asio_lines& seen) {
    program.close_input();
    const bool verdict = seen.verdict() || !wait_for(program, {"PASSED", "FAILED"}, seconds, seen).empty();
    std::cout << seen.text();
    return verdict ? program.signal_and_wait(0) : -1;
  }
};

}  // namespace sim_test
