// ylm9p3aso.so as hosts meet it on the simulated machine: installed in the
// system folder beside the device API library, registered with the
// registration tool, found by the test host under "SOFTWARE\ASIO", created
// by class id, run on the simulated M9v, and seen by a control panel of
// another process (its window's message, the presence mutex).

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "common/file_names.h"
#include "common/product_identity.h"
#include "platform/asio/asio.h"
#include "platform/com/com_library.h"
#include "platform/com/guid_text.h"
#include "platform/com/register_server.h"
#include "platform/com/server_registry.h"
#include "platform/core/machine_root.h"
#include "platform/objects/objects.h"
#include "platform/registry/registry.h"
#include "platform/user/window_table.h"
#include "tests/ruaudapi/api_machine.h"
#include "tests/support/child_process.h"
#include "tests/support/deliverable_library.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/stand_in_program.h"
#include "tools/asiohost/asio_host.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::com;

const std::string presence_name = std::string(common::asio_file_name) + "::ASIO_PRESENCE_MUTEX";
const common::guid asio_class = common::client_id_guid;

// Reads one string value from a registry key and returns a marker when that fails, so a failed
// EXPECT_EQ shows what was found. The InprocServer32 checks below pass nullptr as the value name
// to read the library path stored under the key itself.
std::string registered(std::uint32_t root, const std::string& key, const char* value) {
  platform::scoped_reg_key opened;
  // A nonzero answer is a failure; the two markers tell a missing key apart from a missing value.
  if (platform::reg_open_key(root, key.c_str(), platform::registry::key_read, opened.out()) != 0) return "<no key>";
  std::string text;
  if (platform::reg_query_string(opened.get(), value, text) != 0) return "<no value>";
  return text;
}

// The box recorder lets tests check that registration, unregistration and a full host run show no
// message box.
class AsioDeliverable : public yelt::test::MachineTest {
 protected:
  // The driver's dynamic section names ylm9p3ap.so as needed with runpath $ORIGIN, so the device
  // API library must sit in the same folder for the driver to load. Only the driver's path is
  // kept, since registration writes it and the export checks read it.
  void install() {
    installed = yelt::test::copy_library(YLM9P3ASO_PATH, platform::system_folder());
    yelt::test::copy_library(YLM9P3AP_PATH, platform::system_folder());
  }
  // Empty until install() runs.
  fs::path installed;
  yelt::test::MessageBoxRecorder boxes;
};

TEST_F(AsioDeliverable, ExportsOnlyTheFourServerFunctions) {
  install();
  const auto symbols = yelt::test::exported_symbols(installed);
  // Besides the four functions: standard library templates, and the device
  // API's handler class that the driver object derives from (its type
  // information is weak and shared with ylm9p3ap.so).
  const auto unexpected = yelt::test::unexpected_exports(
      symbols, {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer", "std::",
                "typeinfo for std::", "typeinfo name for std::", "vtable for std::",
                "typeinfo for DeviceNotificationHandler", "typeinfo name for DeviceNotificationHandler",
                "vtable for DeviceNotificationHandler"});
  // Google Test evaluates the streamed message only when the expectation fails, so front() is read
  // only from a non-empty list.
  EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " unexpected exports, first: " << unexpected.front();
  // The filter above only proves nothing extra is exported; each of the four must also be present.
  for (const char* function : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
    EXPECT_NE(std::find_if(symbols.begin(), symbols.end(), [&](const auto& s) { return s.name == function; }),
              symbols.end())
        << function;
  // Both libraries must be listed as needed, and $ORIGIN makes the loader look for them beside the
  // installed driver.
  const auto dynamic = yelt::test::read_dynamic_section(installed);
  for (const char* needed : {"ylm9p3ap.so", "libyelt_platform.so"})
    EXPECT_NE(std::find(dynamic.needed.begin(), dynamic.needed.end(), needed), dynamic.needed.end()) << needed;
  EXPECT_EQ(dynamic.runpath, "$ORIGIN");
}

TEST_F(AsioDeliverable, RegistrationWritesBothKeysAndUnregistrationToleratesACleanedRegistry) {
  install();
  // Silent registration; it must exit with the success code and show no box.
  ASSERT_EQ(run_register_server(std::vector<std::string>{"/s", "ylm9p3aso.dll"}), register_exit_ok);
  // The class id text written here must also be the CLSID value under the ASIO key, since that is
  // how a host gets from the driver list to the class.
  const std::string class_key = "CLSID\\{2C3B1030-CD18-44B7-8685-44A50ED995AB}";
  EXPECT_EQ(registered(platform::hkey_classes_root, class_key + "\\InprocServer32", nullptr), installed.string());
  EXPECT_EQ(registered(platform::hkey_classes_root, class_key + "\\InprocServer32", "ThreadingModel"), "Apartment");
  const std::string asio_key = "SOFTWARE\\ASIO\\YELT M9v P3.4e ASIO";
  EXPECT_EQ(registered(platform::hkey_local_machine, asio_key, "CLSID"), "{2C3B1030-CD18-44B7-8685-44A50ED995AB}");
  EXPECT_EQ(registered(platform::hkey_local_machine, asio_key, "Description"), "YELT M9v P3.4e ASIO");
  // Lists drivers the way a host does, by walking SOFTWARE\ASIO; exactly one entry, named by its
  // Description.
  const auto drivers = asiohost::list_drivers();
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].name, "YELT M9v P3.4e ASIO");

  // An uninstall cleans the registry before it unregisters the driver.
  ASSERT_EQ(platform::reg_delete_tree(platform::hkey_local_machine, "SOFTWARE\\ASIO"), 0u);
  EXPECT_EQ(run_register_server(std::vector<std::string>{"/u", "/s", "ylm9p3aso.dll"}), register_exit_ok);
  EXPECT_EQ(registered(platform::hkey_classes_root, class_key, nullptr), "<no key>");
  EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(AsioDeliverable, HostRunsTheDriverOnTheSimulatedM9vAndAPanelOfAnotherProcessSeesIt) {
  // Programs of their own, started before this process runs threads: the
  // control panel's window, and a process that tests the presence mutex.
  yelt::test::child_process panel([](yelt::test::child_process::link& link) {
    // The child creates a window titled as the control panel, reports ready, then reports each
    // posted message as "message wparam lparam" until get_message returns false.
    const auto w = platform::user::create_window(common::control_panel_title, common::control_panel_title);
    link.report("ready");
    platform::user::posted_message m;
    while (platform::user::get_message(w, m, 20000))
      link.report(std::to_string(m.message) + " " + std::to_string(m.wparam) + " " + std::to_string(m.lparam));
    return 0;
  });
  // Each go opens the presence mutex by name and reports the result. A handle it opened is closed
  // at once, so this process never holds the mutex while the driver's own presence is being
  // tested.
  yelt::test::child_process presence([](yelt::test::child_process::link& link) {
    while (link.wait_for_go()) {
      platform::handle h = 0;
      const bool present = platform::objects::open_mutex(presence_name, h) == 0;
      if (present) platform::close_handle(h);
      link.report(present ? "present" : "absent");
    }
    return 0;
  });
  // The window must exist before the driver is created, because the report expected right after
  // creation comes from that window.
  ASSERT_EQ(panel.next_report(), "ready");
  // One go, one report: a synchronous round trip to the other process.
  auto ask_presence = [&] {
    presence.go();
    return presence.next_report();
  };

  ruaudapi_test::api_machine machine;
  ruaudapi_test::device_config m9v;
  m9v.instance_id = ruaudapi_test::usb_instance("M9V01");
  m9v.direct_stream = {2, 2, 0x4, common::buffer_limits_request{0, 1, 48, 1920, 0}, true};
  ASSERT_NE(machine.plug(m9v), nullptr);
  install();
  // The program installed under the control panel's file name writes its arguments to this record,
  // so controlPanel() can be checked without a real panel.
  const fs::path record = machine_.root() / "control_panel.txt";
  yelt::test::install_stand_in_program(platform::system_folder(),
                                       common::linux_file_name(common::control_panel_file_name), record);
  ASSERT_EQ(run_register_server(std::vector<std::string>{"/s", "ylm9p3aso.dll"}), register_exit_ok);
  // The stored rate (48000 by default) is not the one the device runs at (44100).

  const auto drivers = asiohost::list_drivers();
  ASSERT_EQ(drivers.size(), 1u);
  // No driver object exists yet. Creation makes the mutex present, and the final Release makes it
  // absent again.
  EXPECT_EQ(ask_presence(), "absent");
  void* object = nullptr;
  // The class id from the host's list is passed both as the class and as the interface id, as ASIO
  // hosts do.
  ASSERT_EQ(co_create_instance(drivers[0].clsid, nullptr, drivers[0].clsid, &object), S_OK);
  auto* driver = static_cast<IASIO*>(object);
  EXPECT_EQ(ask_presence(), "present");
  // Creating the object posts this message to the panel's window. The same report follows the
  // final Release and the host run below.
  EXPECT_EQ(panel.next_report(), "1345 1 0");

  // init adopts the device's rate over the stored one and writes it back to the driver's key.
  ASSERT_EQ(driver->init(nullptr), ASIOTrue);
  double rate = 0;
  ASSERT_EQ(driver->getSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 44100.0);
  platform::scoped_reg_key key;
  ASSERT_EQ(platform::reg_open_key(platform::hkey_local_machine, common::asio_driver_key,
                                   platform::registry::key_read, key.out()),
            0u);
  std::uint32_t stored = 0;
  ASSERT_EQ(platform::reg_query_dword(key.get(), "sample_rate", stored), 0u);
  EXPECT_EQ(stored, 44100u);

  std::int32_t inputs = 0, outputs = 0;
  ASSERT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
  EXPECT_EQ(inputs, 2);
  EXPECT_EQ(outputs, 2);
  const char* names[] = {"M9v In 01", "M9v In 02", "M9v Out 01", "M9v Out 02"};
  for (int i = 0; i < 4; ++i) {
    // i % 2 selects channel 0 or 1, and i < 2 makes the first two inputs, in the order of names.
    ASIOChannelInfo info{i % 2, i < 2 ? ASIOTrue : ASIOFalse};
    ASSERT_EQ(driver->getChannelInfo(&info), ASE_OK);
    EXPECT_STREQ(info.name, names[i]);
    EXPECT_EQ(info.type, ASIOSTInt32LSB);
    EXPECT_EQ(info.isActive, ASIOFalse);
  }
  // The device offers 44100 and 48000; 96000 is refused with ASE_NoClock.
  EXPECT_EQ(driver->canSampleRate(44100.0), ASE_OK);
  EXPECT_EQ(driver->canSampleRate(48000.0), ASE_OK);
  EXPECT_EQ(driver->canSampleRate(96000.0), ASE_NoClock);
  std::int32_t minimum, maximum, preferred, granularity;
  ASSERT_EQ(driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
  // These are the sizes of the "5.0 ms at 44100" BufferSizeOffer row, since the device runs at
  // 44100.
  EXPECT_EQ(std::vector<std::int32_t>({minimum, maximum, preferred, granularity}),
            std::vector<std::int32_t>({45, 960, 221, 1}));
  // There is room for one clock source only.
  ASIOClockSource clock{};
  std::int32_t count = 1;
  ASSERT_EQ(driver->getClockSources(&clock, &count), ASE_OK);

  ASSERT_EQ(driver->controlPanel(), ASE_OK);
  const auto started = yelt::test::wait_for_stand_in_record(record);
  ASSERT_TRUE(started);
  // rfind from position 0 equal to 0 is a prefix test: the panel is launched with "-asio " as its
  // first argument.
  EXPECT_EQ(started->rfind("args=-asio ", 0), 0u) << *started;

  // This was the only reference, so Release returns 0 and the object is destroyed, taking the
  // presence mutex with it.
  EXPECT_EQ(driver->Release(), 0u);
  EXPECT_EQ(ask_presence(), "absent");
  EXPECT_EQ(panel.next_report(), "1345 1 0");

  // The test host's walk through the same driver.
  std::ostringstream printed;
  // The host also changes the rate to 48000 and skips the panel. Each expected line is searched as
  // a substring, so their order and any other output do not matter.
  asiohost::options chosen;
  chosen.new_rate = 48000;
  chosen.control_panel = false;
  EXPECT_EQ(asiohost::run(chosen, printed), 0);
  const std::string text = printed.str();
  for (const char* line : {"ASIO drivers: 1\n", "name: YELT M9v P3.4e ASIO\n", "version: 3501\n",
                           "channels: ASE_OK 2 in, 2 out\n", "  in  0: M9v In 01 (ASIOSTInt32LSB, group 0)\n",
                           "  out 1: M9v Out 02 (ASIOSTInt32LSB, group 0)\n", "rates: 44100 48000\n",
                           "buffer sizes: ASE_OK min 45, max 960, preferred 221, granularity 1\n",
                           "clock 0: PC (internal) (current)\n", "set rate 48000: ASE_OK, now 48000\n",
                           // The test device refuses request 10: the driver runs on its timer.
                           "create buffers: ASE_OK (No ASIO Error.)\n", "dispose buffers: ASE_OK\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
  // The host run's own driver object gives the panel one more report.
  EXPECT_EQ(panel.next_report(), "1345 1 0");
  // A count of 0 after freeing unused libraries shows that no object or lock outlived the host
  // run.
  co_free_unused_libraries();
  EXPECT_EQ(loaded_server_count(), 0u);
  EXPECT_TRUE(boxes.boxes().empty());
  // Both children would otherwise keep waiting: the panel for messages, the presence process for
  // its next go.
  panel.kill();
  presence.kill();
}

}  // namespace
