// The setup program end to end: a machine prepared by the machine tool,
// machinehost started first with one interface plugged and no driver
// installed, and ylm9p3setup run from the package folder as a program of
// its own: "/q" installs and binds the interface, a second "/q" changes
// nothing, "/q /u" removes the package; and a fresh account's "/q" works
// on the default machine. Real processes.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/file_names.h"
#include "common/product_identity.h"
#include "platform/com/server_registry.h"
#include "platform/core/machine_root.h"
#include "platform/core/process.h"
#include "platform/objects/objects.h"
#include "platform/registry/machine_settings.h"
#include "platform/registry/registry.h"
#include "platform/setup/inf_store.h"
#include "platform/setup/installation_services.h"
#include "platform/user/device_port.h"
#include "platform/user/program_start.h"
#include "ruaudapi/ruaudapi.h"
#include "tests/guisetup/plugged_host.h"
#include "tests/guisetup/setup_registry.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/probe_process.h"

namespace {

namespace fs = std::filesystem;
using yelt::test::probe_process;

using setup_test::coinstallers;
using setup_test::key_exists;
using setup_test::media_class;

// Each test drives the built setup program as a separate process and checks the machine's files,
// registry and device list afterwards.
class SetupProgram : public yelt::test::MachineTest {
 protected:
  // The machine root comes from the environment variable that the fixture sets, and it is passed
  // on to machinehost.
  static fs::path root() { return std::getenv(platform::machine_root_variable); }

  static int setup(const std::vector<std::string>& arguments) {
    // Returns the exit code of the package's setup program, which runs to completion.
    return platform::user::run_program_and_wait(fs::path(PACKAGE_DIR) / "ylm9p3setup", arguments);
  }

  // Also stores the attached interface's instance id in instance_, which device() uses to find it.
  std::unique_ptr<probe_process> start_host() { return setup_test::start_plugged_host(MACHINEHOST, root().string(), instance_); }

  // Reads the device list again on each call, so the result reflects the node's current state. It
  // returns nothing when there is no device port or no record with instance_.
  std::optional<user::device_record> device() const {
    user::device_port* port = user::current_device_port();
    if (port == nullptr) return std::nullopt;
    for (auto& record : port->devices())
      if (record.instance_id == instance_) return record;
    return std::nullopt;
  }

  // The file names in the INF store, so the test can count the stored OEM INFs.
  static std::vector<std::string> stored_infs() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(platform::setup::inf_store_folder()))
      names.push_back(entry.path().filename().string());
    return names;
  }



  // Runs asiohost with "--list" and looks for the ASIO driver name in any line up to the first
  // empty one.
  static bool asio_driver_listed() {
    probe_process asiohost(ASIOHOST, {"--list"});
    bool found = false;
    for (std::string line = asiohost.read_line(); !line.empty(); line = asiohost.read_line())
      found |= line.find(common::asio_driver_name) != std::string::npos;
    asiohost.signal_and_wait(0);
    return found;
  }

  // The six files an install places in the system folder: the kernel driver under "drivers", the
  // rest directly in it.
  static std::vector<fs::path> installed_files() {
    const fs::path system = platform::system_folder();
    return {system / "drivers" / common::linux_file_name(common::kernel_driver_file_name),
            system / common::linux_file_name(common::asio_file_name),
            system / common::linux_file_name(common::applet_file_name),
            system / common::linux_file_name(common::api_library_file_name),
            system / common::linux_file_name(common::control_panel_file_name),
            system / common::linux_file_name(common::coinstaller_file_name)};
  }

  std::string instance_;
};

TEST_F(SetupProgram, QuietInstallBindsThePluggedInterfaceAndQuietUninstallRemovesThePackage) {
  // The machine is initialised before the host starts, so the host serves the prepared root.
  ASSERT_EQ(platform::user::run_program_and_wait(MACHINE_TOOL, {"init"}), 0);
  auto host = start_host();
  ASSERT_TRUE(host);
  ASSERT_FALSE(instance_.empty());
  ASSERT_TRUE(device());
  // Before setup runs, the plugged node exists but is not started.
  EXPECT_FALSE(device()->started) << "no driver installed yet";

  ASSERT_EQ(setup({"/q"}), 0);
  EXPECT_EQ(stored_infs().size(), 1u);
  for (const fs::path& file : installed_files()) EXPECT_TRUE(fs::is_regular_file(file)) << file;
  EXPECT_TRUE(key_exists(platform::setup::service_key(common::driver_service_name)));
  ASSERT_TRUE(device());
  EXPECT_TRUE(device()->started);
  {
    // Enumerates up to four compatible devices with a "*" filter and opens the first one through
    // the audio API, to show the bound driver answers.
    device_enum_t found[4] = {};
    int count = 4;
    char filter[] = "*";
    ASSERT_EQ(enum_compatible_devices(common::client_id_string, filter, found, &count, 1), 0);
    ASSERT_GE(count, 1);
    iAudioDevice* opened = create_audio_device_impl(found[0].hardware_id);
    EXPECT_EQ(opened->open(found[0].device_path, common::client_id_string, nullptr), 0);
    opened->close();
    destroy_audio_device(opened);
  }
  EXPECT_EQ(coinstallers(), std::vector<std::string>{std::string(common::coinstaller_file_name) + ",CoInstProc"});
  EXPECT_EQ(platform::read_machine_texts("CoInstallerCalls").size(), 1u) << "the co-installer was called";
  EXPECT_TRUE(asio_driver_listed());
  EXPECT_TRUE(platform::com::inproc_server_path(common::client_id_guid));

  // A second quiet install must leave one stored INF, one co-installer entry and the device still
  // started.
  ASSERT_EQ(setup({"/q"}), 0);
  EXPECT_EQ(stored_infs().size(), 1u);
  EXPECT_EQ(coinstallers().size(), 1u);
  EXPECT_TRUE(device()->started);

  // The uninstall must remove the device node, the stored INF, the files, the co-installer entry,
  // the ASIO and control panel keys, and the COM class.
  ASSERT_EQ(setup({"/q", "/u"}), 0);
  EXPECT_FALSE(device()) << "the node is removed";
  EXPECT_TRUE(stored_infs().empty());
  for (const fs::path& file : installed_files()) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_TRUE(coinstallers().empty());
  EXPECT_FALSE(key_exists(common::asio_driver_key));
  EXPECT_FALSE(key_exists(common::control_panel_key));
  EXPECT_FALSE(asio_driver_listed());
  // The unregistration ran after the cleaning had taken the ASIO key, and
  // still removed the class.
  EXPECT_FALSE(platform::com::inproc_server_path(common::client_id_guid));
  // The host has to exit with 0 on SIGTERM after all of this.
  EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
}

TEST_F(SetupProgram, QuietRunOnAFreshAccountPreparesTheDefaultMachine) {
  // With the root variable unset, setup falls back to the default machine under the account's
  // home, which does not exist yet.
  unsetenv(platform::machine_root_variable);
  const fs::path machine = machine_.home() / ".local/share/yelt/machine";
  ASSERT_FALSE(platform::machine_is_set_up(machine));
  EXPECT_EQ(setup({"/q"}), 0) << "nothing plugged: installing first is the normal case";
  EXPECT_TRUE(platform::machine_is_set_up(machine));
  EXPECT_TRUE(fs::is_regular_file(machine / platform::system_folder_name / "regsvr32"));
  EXPECT_EQ(setup({"/q", "/u"}), 0);
}

// Each failed check makes setup exit with its own code. Every setting is restored before the next
// run, so that only one check fails at a time.
TEST_F(SetupProgram, ChecksEndTheRunWithTheirCodes) {
  ASSERT_EQ(platform::user::run_program_and_wait(MACHINE_TOOL, {"init"}), 0);
  platform::write_machine_dword(platform::version_major_value, 4);
  EXPECT_EQ(setup({"/q"}), 9);
  platform::write_machine_dword(platform::version_major_value, 6);
  platform::write_machine_texts(platform::missing_libraries_value, {"dsound.dll"});
  EXPECT_EQ(setup({"/q"}), 18);
  platform::write_machine_texts(platform::missing_libraries_value, {"dsound.dll!DirectSoundCreate8"});
  EXPECT_EQ(setup({"/q"}), 10);
  platform::write_machine_texts(platform::missing_libraries_value, {});

  // After the run, the "/run:" program starts with the rest of the line.
  const fs::path made = machine_.home() / "ran";
  EXPECT_EQ(setup({"/q", "/noasio", "/run:/usr/bin/touch", made.string()}), 0);
  // The "/run:" program may start after setup has exited, so this polls for its file for up to 100
  // × 50 ms = 5 s.
  for (int i = 0; i < 100 && !fs::exists(made); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(fs::exists(made));

  // One setup at a time.
  platform::handle running = 0;
  // Holding the named setup mutex makes the next run exit with 22. The mutex is then closed so
  // later runs are not blocked.
  ASSERT_EQ(platform::objects::create_mutex(std::string(common::client_id_string) + " setup mutex", true, running), 0u);
  EXPECT_EQ(setup({"/q"}), 22);
  platform::close_handle(running);
}

}  // namespace
