// The machinehost program: one host per set-up root, the driver from the
// machine's drivers folder, interfaces attached by options and by its
// control command, its interface changes as device-change notices to this
// program's windows, and SIGTERM as a surprise removal that ends clients'
// calls with errors.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "common/product_identity.h"
#include "common/status.h"
#include "platform/core/machine_root.h"
#include "platform/ks/ks_guid.h"
#include "platform/registry/registry.h"
#include "platform/user/device_change.h"
#include "platform/user/file_api.h"
#include "platform/user/ks_client.h"
#include "platform/user/port_channel.h"
#include "platform/user/socket_port.h"
#include "platform/user/window_table.h"
#include "tests/platform/ks/test_driver.h"
#include "tests/support/child_process.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/probe_process.h"

namespace {

using yelt::test::probe_process;
namespace fs = std::filesystem;

class MachineHostProgram : public yelt::test::MachineTest {
 protected:
  // The driver is installed before each test, so the host can bind devices unless a test removes
  // it.
  void SetUp() override { install_driver(root()); }

  // The root comes from the environment variable named by `machine_root_variable`.
  static fs::path root() { return std::getenv(platform::machine_root_variable); }

  // The tests' minidriver stands in for the package's driver file.
  static void install_driver(const fs::path& machine) {
    const fs::path drivers = machine / platform::system_folder_name / "drivers";
    fs::create_directories(drivers);
    // Overwrites any copy left by an earlier test, so SetUp can run repeatedly on one root.
    fs::copy_file(HOST_TEST_DRIVER, drivers / "ylm9p3au.so", fs::copy_options::overwrite_existing);
  }

  // Starts a host and waits for its "serving" line; the lines before it go to attached.
  std::unique_ptr<probe_process> start_host(const fs::path& machine, std::vector<std::string> args = {},
                                            std::vector<std::string>* attached = nullptr) {
    // `--root` is put ahead of the caller's arguments.
    args.insert(args.begin(), {"--root", machine.string()});
    auto host = std::make_unique<probe_process>(MACHINEHOST, args);
    // Reads lines until one starts with "serving " or an empty line ends the loop. In the second
    // case nullptr is returned, which the tests assert on.
    for (std::string line = host->read_line(); !line.empty(); line = host->read_line()) {
      if (line.rfind("serving ", 0) == 0) return host;
      if (attached != nullptr) attached->push_back(line);
    }
    return nullptr;
  }

  // Runs the control command; its exit code and first line.
  static std::pair<int, std::string> control(const fs::path& machine, const std::vector<std::string>& words) {
    // Runs the program's control subcommand against the root, with the given words appended.
    std::vector<std::string> args{"control", "--root", machine.string()};
    args.insert(args.end(), words.begin(), words.end());
    probe_process command(MACHINEHOST, args);
    std::string line = command.read_line();
    // Only the first line of output is read before taking the exit code.
    return {command.signal_and_wait(0), line};
  }
};

TEST_F(MachineHostProgram, RefusesARootThatIsNotSetUpOrABadOption) {
  probe_process no_machine(MACHINEHOST, {"--root", (root() / "nowhere").string()});
  // Exit code 2 is expected both for a root that was never set up and for an attach option
  // carrying rates=12.
  EXPECT_EQ(no_machine.signal_and_wait(0), 2);
  probe_process bad_option(MACHINEHOST, {"--attach", "m9v,rates=12"});
  EXPECT_EQ(bad_option.signal_and_wait(0), 2);
}

// Before the package is installed, an attached interface is a present node
// without a driver; the driver update, asked through the device port, binds
// it to the installed driver and starts it.
TEST_F(MachineHostProgram, WithoutTheDriverAnInterfaceWaitsForTheUpdateThatStartsIt) {
  fs::remove(root() / platform::system_folder_name / "drivers" / "ylm9p3au.so");
  auto host = start_host(root());
  ASSERT_TRUE(host);
  const auto attached = control(root(), {"attach", "m9v"});
  ASSERT_EQ(attached.first, 0) << attached.second;
  // The instance id is the last space-separated word of control's first line.
  const std::string instance = attached.second.substr(attached.second.rfind(' ') + 1);
  user::socket_port client(user::host_socket_path(root()));
  ASSERT_TRUE(client.connect());
  // Queries the devices afresh on each call, so it reflects the state after install_driver.
  auto record_of = [&]() -> std::optional<user::device_record> {
    for (auto& record : client.devices())
      if (record.instance_id == instance) return record;
    return std::nullopt;
  };
  ASSERT_TRUE(record_of());
  EXPECT_TRUE(record_of()->present);
  EXPECT_FALSE(record_of()->started);

  // Without the driver file, install_driver reports name-not-found and the node stays unstarted.
  EXPECT_EQ(client.install_driver(instance, common::driver_service_name), common::status_object_name_not_found)
      << "nothing installed yet";
  fs::copy_file(HOST_TEST_DRIVER, root() / platform::system_folder_name / "drivers" / "installed.so");
  {
    // Creates the driver service's registry key, with an ImagePath naming a file in the drivers
    // folder.
    platform::scoped_reg_key key;
    ASSERT_EQ(platform::reg_create_key(platform::hkey_local_machine,
                                       (std::string("System\\CurrentControlSet\\Services\\") +
                                        common::driver_service_name).c_str(),
                                       platform::registry::key_all_access, key.out()),
              platform::registry::error_success);
    platform::reg_set_string(key.get(), "ImagePath", "\\SystemRoot\\System32\\drivers\\installed.sys");
  }
  EXPECT_EQ(client.install_driver(instance, common::driver_service_name), common::status_success);
  ASSERT_TRUE(record_of());
  EXPECT_TRUE(record_of()->started);
  EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
}

TEST_F(MachineHostProgram, OneHostPerRootAndAStaleSocketIsCleanedUp) {
  // A socket left by a host that died.
  fs::create_directories(user::host_folder(root()));
  // Binding and closing without unlinking leaves a socket file that nothing listens on, which is
  // what a crashed host leaves behind.
  const int stale = user::listen_unix_socket(user::host_socket_path(root()));
  ASSERT_GE(stale, 0);
  ::close(stale);
  ASSERT_TRUE(fs::exists(user::host_socket_path(root())));

  auto host = start_host(root());
  ASSERT_TRUE(host);
  user::socket_port client(user::host_socket_path(root()));
  EXPECT_TRUE(client.connect()) << "the new host took over the socket's place";
  probe_process second(MACHINEHOST, {"--root", root().string()});
  // While the first host serves, a second host on the same root exits with 2 and leaves the first
  // one's client connected.
  EXPECT_EQ(second.signal_and_wait(0), 2) << "another host serves the root";
  EXPECT_TRUE(client.connected());
  EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
  // A host ended by SIGTERM removes its socket file.
  EXPECT_FALSE(fs::exists(user::host_socket_path(root())));
}

TEST_F(MachineHostProgram, AttachesByOptionsAndByItsControlCommand) {
  std::vector<std::string> attached;
  auto host = start_host(root(), {"--attach", "m9v,input=sine:440,serial=YLA"}, &attached);
  ASSERT_TRUE(host);
  // Lines printed before "serving" report the attaches made by options, one line per device.
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_EQ(attached[0].rfind("attached 1 USB\\VID_", 0), 0u) << attached[0];
  // The test process has no machine in-process, so it finds the interface over the socket.
  EXPECT_EQ(user::ks_interface_paths(ks::category_render).size(), 1u) << "this process reaches it over the socket";

  EXPECT_EQ(control(root(), {"attach", "p34e,serial=YLB,rates=44100/48000/96000"}).first, 0);
  EXPECT_EQ(user::ks_interface_paths(ks::category_render).size(), 2u);
  const auto listed = control(root(), {"list"});
  EXPECT_EQ(listed.first, 0);
  EXPECT_EQ(listed.second.rfind("1 ", 0), 0u) << listed.second;

  struct command_case {
    std::vector<std::string> words;
    int exit_code;
  };
  // The numbers are device ordinals as shown by list; 9 names no device and gets exit code 1.
  // Malformed params or options are also refused with 1. `detach 2` comes last, which leaves only
  // device 1 for the script and the final count.
  const command_case cases[] = {
      {{"input", "2", "loopback"}, 0},
      {{"input", "2", "sine:1000"}, 0},
      {{"fault", "2", "stall", "0x81", "2"}, 0},
      {{"clear-faults", "2"}, 0},
      {{"state", "2"}, 0},
      {{"state", "9"}, 1},
      {{"packets", "2"}, 0},
      {{"packets", "9"}, 1},
      {{"attach", "m9v,serial=YLC,param=def_sr"}, 1},
      {{"attach", "m9v,serial=YLC,param=def_sr:x"}, 1},
      {{"attach", "p34e,serial=YLC,calibration=maybe"}, 1},
      {{"input", "9", "loopback"}, 1},
      {{"input", "2", "wav:/no/such/file.wav"}, 1},
      {{"script", "2", "/no/such/script"}, 1},
      {{"frobnicate"}, 1},
      {{"detach", "2"}, 0},
  };
  for (const command_case& c : cases) {
    // Labels each case with its first word or two.
    SCOPED_TRACE(c.words.front() + (c.words.size() > 1 ? " " + c.words[1] : ""));
    EXPECT_EQ(control(root(), c.words).first, c.exit_code);
  }
  const fs::path script = root() / "steps.txt";
  {
    std::ofstream out(script);
    out << "# press and let go\n10 switch 0 down\n60 switch 0 up\n100 pedal 64\n";
  }
  // Only the three step lines count; the line starting with '#' is not a step.
  const auto ran = control(root(), {"script", "1", script.string()});
  EXPECT_EQ(ran.first, 0);
  EXPECT_EQ(ran.second, "script 1 3 steps");
  // Waits until exactly one render interface is left after `detach 2`.
  EXPECT_TRUE(yelt::test::eventually([] { return user::ks_interface_paths(ks::category_render).size() == 1; }))
      << "detached";
  EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
}

// The value a device's hardware parameter key holds, or nothing.
std::optional<std::uint32_t> device_parameter(const std::string& instance_id, const char* name) {
  // Reads the DWORD from the device's Device Parameters key under Enum. It returns nothing when
  // either the key or the value is missing.
  const std::string key = "System\\CurrentControlSet\\Enum\\" + instance_id + "\\Device Parameters";
  platform::scoped_reg_key parameters;
  std::uint32_t value = 0;
  if (platform::reg_open_key(platform::hkey_local_machine, key.c_str(), platform::registry::key_read,
                             parameters.out()) != platform::registry::error_success ||
      platform::reg_query_dword(parameters.get(), name, value) != platform::registry::error_success)
    return std::nullopt;
  return value;
}

// Two interfaces of one model with one serial number are two devices, each
// with the parameters it was attached with; one plugged again keeps its own.
TEST_F(MachineHostProgram, TwoInterfacesOfOneModelAreTwoDevicesWithTheirOwnParameters) {
  auto host = start_host(root());
  ASSERT_TRUE(host);
  // Skips the nine characters of "attached " and takes what follows the next space. For "attached
  // 12 X" the space at index 11 is found and "X" is returned.
  auto instance_of = [](const std::string& answer) { return answer.substr(answer.find(' ', 9) + 1); };
  const auto first = control(root(), {"attach", "m9v,param=Gain:1"});
  const auto second = control(root(), {"attach", "m9v,param=Gain:2"});
  ASSERT_EQ(first.first, 0) << first.second;
  ASSERT_EQ(second.first, 0) << second.second;
  const std::string first_id = instance_of(first.second);
  const std::string second_id = instance_of(second.second);
  EXPECT_NE(first_id, second_id);
  EXPECT_EQ(device_parameter(first_id, "Gain"), 1u);
  EXPECT_EQ(device_parameter(second_id, "Gain"), 2u);

  // Attaching m9v again, with no param, gets the detached device's instance id back, and its
  // stored Gain of 2 is kept. The other device's Gain is untouched.
  EXPECT_EQ(control(root(), {"detach", "2"}).first, 0);
  const auto again = control(root(), {"attach", "m9v"});
  ASSERT_EQ(again.first, 0) << again.second;
  EXPECT_EQ(instance_of(again.second), second_id);
  EXPECT_EQ(device_parameter(second_id, "Gain"), 2u);
  EXPECT_EQ(device_parameter(first_id, "Gain"), 1u);
  EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
}

TEST_F(MachineHostProgram, SigtermRemovesTheDevicesAndFailsTheCallsOfConnectedClients) {
  auto host = start_host(root(), {"--attach", "m9v"});
  ASSERT_TRUE(host);
  const auto paths = user::ks_interface_paths(ks::category_render);
  ASSERT_EQ(paths.size(), 1u);
  user::ks_client client;
  ASSERT_EQ(client.open_filter(paths.front()), 0u);
  // Asks the echo item for a status of 0 and a count of 4, so the first call succeeds while the
  // host serves.
  const ks_test::echo_property echo{{ks_test::test_property_set, ks_test::echo_status_item, ks::property_type_get},
                                    0, 4};
  std::uint8_t data[4] = {};
  std::uint32_t returned = 0;
  ASSERT_EQ(client.property(&echo, sizeof echo, data, 4, &returned), 0u);

  // After SIGTERM the same open filter fails and no render interfaces are found.
  EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
  EXPECT_NE(client.property(&echo, sizeof echo, data, 4, &returned), 0u);
  EXPECT_TRUE(user::ks_interface_paths(ks::category_render).empty()) << "no host: no devices";
}

// The notices an attach and a detach leave in another program's windows: a
// general one per interface change in each, and in the window registered
// for render interfaces their arrival and removal with the paths.
TEST_F(MachineHostProgram, ItsInterfaceChangesReachTheWindowsOfOtherPrograms) {
  namespace pu = platform::user;
  auto host = start_host(root());
  ASSERT_TRUE(host);
  const pu::window_handle any = pu::create_window("Any", "");
  const pu::window_handle render = pu::create_window("Render", "");
  // Only the "Render" window registers for render interfaces; "Any" registers for nothing.
  ASSERT_NE(pu::register_device_notification(render, ks::category_render), 0u);

  struct taken {
    int general = 0;
    std::vector<std::string> arrived, removed;
  } seen_any, seen_render;
  // Drains whatever messages are posted to the window. It counts general notices and keeps
  // interface paths only for arrival and removal messages that carry an interface notice.
  const auto take = [](pu::window_handle window, taken& seen) {
    pu::posted_message message;
    while (pu::get_message(window, message, 0)) {
      if (message.message != pu::wm_devicechange) continue;
      if (message.wparam == pu::dbt_devnodes_changed) ++seen.general;
      const auto notice = pu::take_device_interface_notice(message.lparam);
      if (message.wparam == pu::dbt_devicearrival && notice) seen.arrived.push_back(notice->path);
      if (message.wparam == pu::dbt_deviceremovecomplete && notice) seen.removed.push_back(notice->path);
    }
  };

  ASSERT_EQ(control(root(), {"attach", "m9v"}).first, 0);
  const auto paths = user::ks_interface_paths(ks::category_render);
  ASSERT_EQ(paths.size(), 1u);
  // Notices are posted asynchronously, so the window is drained again on each try until the
  // arrival shows up.
  EXPECT_TRUE(yelt::test::eventually([&] {
    take(render, seen_render);
    return seen_render.arrived.size() == 1;
  }));
  EXPECT_EQ(seen_render.arrived, paths);

  ASSERT_EQ(control(root(), {"detach", "1"}).first, 0);
  EXPECT_TRUE(yelt::test::eventually([&] {
    take(render, seen_render);
    return seen_render.removed.size() == 1;
  }));
  EXPECT_EQ(seen_render.removed, paths);
  EXPECT_EQ(seen_render.arrived.size(), 1u) << "one render interface came";
  // Every window got the general notices, as many as the registered one.
  EXPECT_TRUE(yelt::test::eventually([&] {
    take(any, seen_any);
    take(render, seen_render);
    return seen_any.general >= 2 && seen_any.general == seen_render.general;
  })) << seen_any.general << " / " << seen_render.general;
  EXPECT_TRUE(seen_any.arrived.empty() && seen_any.removed.empty()) << "not registered for a category";
  EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
  pu::destroy_window(any);
  pu::destroy_window(render);
}

TEST_F(MachineHostProgram, ServesARootDeeperThanASocketAddressHolds) {
  fs::path deep = root();
  while (deep.string().size() < 200) deep /= "a-rather-long-folder-name";
  ASSERT_TRUE(platform::set_up_machine(deep));
  install_driver(deep);
  auto host = start_host(deep, {"--attach", "m9v"});
  ASSERT_TRUE(host);
  EXPECT_GT(user::host_socket_path(deep).string().size(), sizeof(sockaddr_un::sun_path));
  user::socket_port client(user::host_socket_path(deep));
  EXPECT_EQ(client.devices().size(), 1u);
  EXPECT_EQ(control(deep, {"list"}).first, 0);
  EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
}

}  // namespace
