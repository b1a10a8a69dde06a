// ylm9p3ap.so as its users get it: a copy in the machine's system folder,
// loaded into a process that hosts the machine, exports only its entry
// points and classes, binds to the process's one platform library and so
// finds and opens the machine's device.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/package_constants.h"
#include "platform/core/machine_root.h"
#include "ruaudapi/ruaudapi.h"
#include "tests/ruaudapi/api_machine.h"
#include "tests/support/deliverable_library.h"
#include "tests/support/machine_fixture.h"

namespace ruaudapi_test {
namespace {

using yelt::test::exported_function;
using yelt::test::exported_symbols;

// What the library hands out: its functions and the classes of its objects
// (their members, virtual tables and type information).
const std::vector<std::string> entry_points = {
    "enum_compatible_devices", "create_audio_device_impl", "create_audio_device", "create_usb_audio_device",
    "destroy_audio_device",    "ruapi_set_trace_level",
};
// Functions with C linkage: the control-panel launcher and the
// system-exclusive channel.
const std::vector<std::string> c_entry_points = {
    "RuControlPanel",     "ZOVOZUZ_create",   "ZOVOZUZ_destroy",
    "ZOVOZUZ_send_sysex", "ZOVOZUZ_recv_sysex", "ZOVOZUZ_get_info",
};
const std::vector<std::string> classes = {"iAudioDevice", "iUSBAudioDevice", "DeviceNotificationHandler",
                                          "DeviceResetMonitor"};

// Standard library templates that the library instantiates keep the
// default visibility that libstdc++ gives its namespace, so that type
// identities agree across libraries; nothing else of the library's own.
std::vector<std::string> allowed_prefixes() {
  std::vector<std::string> allowed = {"std::", "typeinfo for std::", "typeinfo name for std::", "vtable for std::"};
  for (const auto& function : entry_points) allowed.push_back(function + "(");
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
    ASSERT_EQ(library.parent_path(), platform::system_folder());
  }
  void TearDown() override {
    if (handle != nullptr) dlclose(handle);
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
  int count = 4;
  char filter[] = "*";
  ASSERT_EQ(enumerate(common::client_id_string, filter, items, &count, -1), 0);
  ASSERT_EQ(count, 2);  // the device's wave-output and MIDI-input interfaces
  EXPECT_STREQ(items[0].sort_key, "LOADED-1");
  const auto paths = machine.paths_of(config.instance_id);
  EXPECT_NE(std::find(paths.begin(), paths.end(), items[0].device_path), paths.end()) << items[0].device_path;

  iAudioDevice* device = create();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->open(items[0].device_path, common::client_id_string, nullptr), 0);
  EXPECT_STREQ(device->get_path(), items[0].device_path);
  EXPECT_EQ(std::string(device->info().serial_number), config.serial);
  EXPECT_EQ(device->close(), 0);
  destroy(device);
}

}  // namespace
}  // namespace ruaudapi_test
