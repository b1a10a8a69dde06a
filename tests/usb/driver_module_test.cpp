// ylm9p3au.so as the machine gets it: a copy in the machine's drivers
// folder, loaded by the Plug and Play manager into a program that holds no
// copy of the driver's code, exporting only its entry point and binding to
// the program's one platform library; the interface it drives plays and
// records through the loop, and the module unloads with the manager.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/core/machine_root.h"
#include "platform/ks/ks_guid.h"
#include "tests/support/deliverable_library.h"
#include "tests/usb/simulated_machine.h"
#include "tests/usb/wave_application.h"

namespace usb_test {
namespace {

class DriverModule : public SimulatedMachineTest {
 protected:
  void load_driver() override {
    module = yelt::test::copy_library(YLM9P3AU_PATH, platform::drivers_folder());
    ASSERT_EQ(machine->load_driver_library(driver_service, module), common::status_success);
  }
  std::filesystem::path module;
};

TEST_F(DriverModule, ExportsOnlyItsEntryAndLinksThePlatformLibrary) {
  const auto symbols = yelt::test::exported_symbols(module);
  const auto unexpected = yelt::test::unexpected_exports(
      symbols, {"driver_entry", "std::", "typeinfo for std::", "typeinfo name for std::", "vtable for std::"});
  EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " unexpected exports, first: " << unexpected.front();
  EXPECT_TRUE(std::any_of(symbols.begin(), symbols.end(), [](const auto& s) { return s.name == "driver_entry"; }));
  const auto dynamic = yelt::test::read_dynamic_section(module);
  EXPECT_NE(std::find(dynamic.needed.begin(), dynamic.needed.end(), "libyelt_platform.so"), dynamic.needed.end());
  EXPECT_EQ(dynamic.runpath, "$ORIGIN");
}

TEST_F(DriverModule, PlaysAndRecordsThroughTheLoopAndUnloadsWithTheMachine) {
  plug_looped();
  user::ks_client player, recorder;
  ASSERT_EQ(open_wave_pin(player, filter_path("WAVEOUT01"), render_pin, 44100), 0u);
  ASSERT_EQ(open_wave_pin(recorder, filter_path("WAVEIN01"), capture_pin, 44100), 0u);
  const std::vector<std::int32_t> signal = test_signal(882 * 50, 3);
  std::vector<std::int32_t> recorded;
  ASSERT_EQ(play_and_record(player, recorder, signal, 882, 30, recorded), 0u);
  EXPECT_TRUE(holds_signal(recorded, signal, 0xFFFFFF00u));

  player.close();
  recorder.close();
  TearDown();
  EXPECT_EQ(dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module stays mapped";
}

}  // namespace
}  // namespace usb_test
