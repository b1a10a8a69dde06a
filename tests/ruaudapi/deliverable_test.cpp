// ylm9p3ap.so as its users get it: a copy in the machine's system folder,
// loaded into a process that hosts the machine, exports only its entry
// points and classes, binds to the process's one platform library and so
// finds and opens the machine's device, runs its system-exclusive channel
// and starts the control panel from the machine's system folder.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/file_names.h"
#include "common/package_constants.h"
#include "common/product_identity.h"
#include "platform/core/machine_root.h"
#include "ruaudapi/ruaudapi.h"
#include "tests/ruaudapi/api_machine.h"
#include "tests/support/deliverable_library.h"
#include "tests/support/child_process.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/stand_in_program.h"

namespace ruaudapi_test {
namespace {

using yelt::test::exported_function;
using yelt::test::exported_symbols;

// What the library hands out: its functions and the classes of its objects
// (their members, virtual tables and type information).
const std::vector<std::string> entry_points = {
    "enum_compatible_devices", "create_audio_device_impl", "create_audio_device", "create_usb_audio_device",
    "create_1394_audio_device", "destroy_audio_device",   "ruapi_set_trace_level",
};
// Functions with C linkage: the control-panel launcher and the
// system-exclusive channel.
const std::vector<std::string> c_entry_points = {
    "RuControlPanel",     "ZOVOZUZ_create",   "ZOVOZUZ_destroy",
    "ZOVOZUZ_send_sysex", "ZOVOZUZ_recv_sysex", "ZOVOZUZ_get_info",
};
// Classes whose members, virtual tables and type information may be exported.
const std::vector<std::string> classes = {"iAudioDevice", "iUSBAudioDevice", "i1394AudioDevice",
                                          "DeviceNotificationHandler", "DeviceResetMonitor"};

// Standard library templates that the library instantiates keep the
// default visibility that libstdc++ gives its namespace, so that type
// identities agree across libraries; nothing else of the library's own.
std::vector<std::string> allowed_prefixes() {
  // The "std::" prefixes admit the library's standard-template instantiations.
  std::vector<std::string> allowed = {"std::", "typeinfo for std::", "typeinfo name for std::", "vtable for std::"};
  // C++ entry points are checked by their demangled names. A trailing "(" matches the function
  // itself but not a longer name that shares its prefix.
  for (const auto& function : entry_points) allowed.push_back(function + "(");
  // C-linkage functions are exported unmangled, so the plain name is enough.
  for (const auto& function : c_entry_points) allowed.push_back(function);
  for (const auto& name : classes)
    for (const char* prefix : {"", "vtable for ", "typeinfo for ", "typeinfo name for "})
      allowed.push_back(prefix + name + (prefix[0] == '\0' ? "::" : ""));
  return allowed;
}

class ApiDeliverable : public yelt::test::MachineTest {
 protected:
  void SetUp() override {
    library = yelt::test::copy_library(YLM9P3AP_PATH, platform::system_folder());
    // The copy must sit in the system folder, because its $ORIGIN runpath and the control panel's
    // location are both read from there.
    ASSERT_EQ(library.parent_path(), platform::system_folder());
  }
  void TearDown() override {
    if (handle != nullptr) dlclose(handle);
  }

  void load() {
    // RTLD_NOW resolves every symbol at load time, so a missing platform symbol fails here with a
    // dlerror message instead of at a later call.
    handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
  }
  // A function with C linkage, by its plain name.
  template <typename Function>
  Function c_function(const char* name) {
    // dlsym finds only the plain, unmangled name. C++ entry points are looked up through
    // exported_function's symbol instead. The result is null when the name is absent, and callers
    // assert on that.
    return reinterpret_cast<Function>(dlsym(handle, name));
  }

  std::filesystem::path library;
  void* handle = nullptr;
};

TEST_F(ApiDeliverable, ExportsOnlyItsEntryPointsAndFindsThePlatformBesideItself) {
  const auto symbols = exported_symbols(library);
  const auto unexpected = yelt::test::unexpected_exports(symbols, allowed_prefixes());
  EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " unexpected exports, first: " << unexpected.front();
  for (const auto& function : entry_points) EXPECT_NE(exported_function(symbols, function), "") << function;
  for (const auto& function : c_entry_points) EXPECT_NE(exported_function(symbols, function), "") << function;

  const auto dynamic = yelt::test::read_dynamic_section(library);
  // libyelt_platform.so must be a needed library. With a runpath of $ORIGIN, the loader looks for
  // it in the library's own folder, so the loaded copy binds to the platform library in the system
  // folder.
  EXPECT_NE(std::find(dynamic.needed.begin(), dynamic.needed.end(), "libyelt_platform.so"), dynamic.needed.end());
  EXPECT_EQ(dynamic.runpath, "$ORIGIN");
}

TEST_F(ApiDeliverable, FindsAndOpensTheMachinesDeviceThroughItsEntryPoints) {
  api_machine machine;
  device_config config;
  config.instance_id = usb_instance("LOADED");
  config.serial = "LOADED-1/1";
  ASSERT_NE(machine.plug(config), nullptr);

  const auto symbols = exported_symbols(library);
  handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  using enum_function = int (*)(const char*, char*, device_enum_t*, int*, int);
  using create_function = iAudioDevice* (*)();
  using destroy_function = void (*)(iAudioDevice*);
  auto enumerate = reinterpret_cast<enum_function>(
      dlsym(handle, exported_function(symbols, "enum_compatible_devices").c_str()));
  auto create = reinterpret_cast<create_function>(
      dlsym(handle, exported_function(symbols, "create_audio_device").c_str()));
  auto destroy = reinterpret_cast<destroy_function>(
      dlsym(handle, exported_function(symbols, "destroy_audio_device").c_str()));
  ASSERT_TRUE(enumerate && create && destroy);

  device_enum_t items[4] = {};
  // Count goes in as the capacity of items and comes back as the number found.
  int count = 4;
  char filter[] = "*";
  ASSERT_EQ(enumerate(common::client_id_string, filter, items, &count, -1), 0);
  ASSERT_EQ(count, 2);  // the device's wave-output and MIDI-input interfaces
  // The sort key is the serial up to the "/": "LOADED-1/1" gives "LOADED-1".
  EXPECT_STREQ(items[0].sort_key, "LOADED-1");
  const auto paths = machine.paths_of(config.instance_id);
  // The enumerated path must be one of the machine's own filter paths for this device.
  EXPECT_NE(std::find(paths.begin(), paths.end(), items[0].device_path), paths.end()) << items[0].device_path;

  iAudioDevice* device = create();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->open(items[0].device_path, common::client_id_string, nullptr), 0);
  EXPECT_STREQ(device->get_path(), items[0].device_path);
  EXPECT_EQ(std::string(device->info().serial_number), config.serial);
  EXPECT_EQ(device->close(), 0);
  destroy(device);
}

// The channel's entry points as the loaded copy gives them.
struct channel_api {
  // decltype of each declared function gives the exact pointer type, so a signature change shows
  // up here at compile time.
  decltype(&ZOVOZUZ_create) create;
  decltype(&ZOVOZUZ_destroy) destroy;
  decltype(&ZOVOZUZ_send_sysex) send;
  decltype(&ZOVOZUZ_recv_sysex) receive;
  decltype(&ZOVOZUZ_get_info) get_info;
};

// Shared between the test thread and the thread that calls drain, so both counters are atomic.
struct drained {
  const channel_api* api;
  std::atomic<int> calls{0};
  std::atomic<int> read{0};
};

// The callback given to create. The user value carries the drained record. Each call receives
// until receive answers nonzero and counts every message read.
void drain(vsapi_session* channel, std::uintptr_t user) {
  auto* record = reinterpret_cast<drained*>(user);
  record->calls.fetch_add(1);
  for (;;) {
    unsigned char bytes[64];
    // Reset to the buffer's capacity before each receive, because receive takes the length by
    // pointer.
    int length = sizeof bytes;
    if (record->api->receive(channel, &length, bytes) != 0) return;
    record->read.fetch_add(1);
  }
}

TEST_F(ApiDeliverable, RunsTheChannelOnTheMachinesDevice) {
  api_machine machine;
  device_config config;
  config.instance_id = usb_instance("CHANNEL");
  identity_device* device = machine.plug(config);
  ASSERT_NE(device, nullptr);
  load();
  const channel_api api{c_function<decltype(&ZOVOZUZ_create)>("ZOVOZUZ_create"),
                        c_function<decltype(&ZOVOZUZ_destroy)>("ZOVOZUZ_destroy"),
                        c_function<decltype(&ZOVOZUZ_send_sysex)>("ZOVOZUZ_send_sysex"),
                        c_function<decltype(&ZOVOZUZ_recv_sysex)>("ZOVOZUZ_recv_sysex"),
                        c_function<decltype(&ZOVOZUZ_get_info)>("ZOVOZUZ_get_info")};
  ASSERT_TRUE(api.create && api.destroy && api.send && api.receive && api.get_info);

  drained record{&api};
  vsapi_session* channel = api.create(drain, reinterpret_cast<std::uintptr_t>(&record));
  ASSERT_NE(channel, nullptr);
  // Three three-byte messages go into the device's queue. The test passes once drain has read all
  // three, across however many callbacks that takes.
  for (unsigned char n = 1; n <= 3; ++n) device->workers_fake.queue_message({0xF0, n, 0xF7});
  EXPECT_TRUE(yelt::test::eventually([&] { return record.read.load() == 3; }));

  unsigned char request[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  EXPECT_EQ(api.send(channel, sizeof request, request), 0);
  // The sent bytes reach the device unchanged.
  EXPECT_EQ(device->workers_fake.sent, std::vector<std::uint8_t>(request, request + sizeof request));
  char version[64] = {};
  EXPECT_EQ(api.get_info(channel, zovozuz_info_framework_version, version), 0);
  EXPECT_STREQ(version, "1.2");
  std::uint16_t release = 0;
  EXPECT_EQ(api.get_info(channel, zovozuz_info_device_release, &release), 0);
  EXPECT_EQ(release, 0x0100);
  // An info kind the channel does not know is refused.
  EXPECT_EQ(api.get_info(channel, 3, version), ruapi_error_invalid_parameter);
  api.destroy(channel);
  EXPECT_EQ(api.send(channel, sizeof request, request), 6);  // no such channel
}

TEST_F(ApiDeliverable, StartsTheControlPanelFromTheSystemFolder) {
  yelt::test::MessageBoxRecorder boxes;
  const std::filesystem::path record_path = machine_.root() / "control_panel.txt";
  const std::filesystem::path program =
      platform::system_folder() / common::linux_file_name(common::control_panel_file_name);
  yelt::test::install_stand_in_program(platform::system_folder(),
                                       common::linux_file_name(common::control_panel_file_name), record_path);
  load();
  auto launch = c_function<decltype(&RuControlPanel)>("RuControlPanel");
  ASSERT_NE(launch, nullptr);

  // Command 8, version 1, starts the program with "-asio".
  ru_control_panel_record record{8, 1, nullptr, 0, 0};
  EXPECT_EQ(launch(&record), 0);
  EXPECT_EQ(yelt::test::wait_for_stand_in_record(record_path),
            std::optional<std::string>("args=-asio root=yes probe=closed"));

  // Without the program: one box through the process's one box seam.
  std::filesystem::remove(program);
  // The program was removed above, so command 1 now fails with -1.
  record = {1, 1, nullptr, 0, 0};
  EXPECT_EQ(launch(&record), -1);
  const auto shown = boxes.boxes();
  // Exactly one box is shown, which means the loaded copy reports through the same box recorder as
  // the test process.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, common::control_panel_title);
}

TEST_F(ApiDeliverable, ItsFireWireClassFindsNoFireWireRequestsOnThePackagesDevice) {
  api_machine machine;
  device_config config;
  config.instance_id = usb_instance("FIREWIRE");
  ASSERT_NE(machine.plug(config), nullptr);
  const auto paths = machine.paths_of(config.instance_id);
  ASSERT_FALSE(paths.empty());
  const auto symbols = exported_symbols(library);
  load();
  using create_function = i1394AudioDevice* (*)();
  using destroy_function = void (*)(iAudioDevice*);
  auto create = reinterpret_cast<create_function>(
      dlsym(handle, exported_function(symbols, "create_1394_audio_device").c_str()));
  auto destroy = reinterpret_cast<destroy_function>(
      dlsym(handle, exported_function(symbols, "destroy_audio_device").c_str()));
  ASSERT_TRUE(create && destroy);
  i1394AudioDevice* device = create();
  ASSERT_NE(device, nullptr);
  // The FireWire class refuses the path of a USB device of the package's driver with a general
  // failure and stays closed.
  EXPECT_EQ(device->open(paths[0].c_str(), common::client_id_string, nullptr), ruapi_error_general_failure);
  EXPECT_FALSE(device->is_open());
  destroy(device);
}

}  // namespace
}  // namespace ruaudapi_test
