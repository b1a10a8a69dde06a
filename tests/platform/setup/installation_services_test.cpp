// The machine's installation services: the INF store, the forced driver
// update that binds a waiting device, the pending-installation poll, the
// system library table and the version query, each on a fresh machine.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/status.h"
#include "platform/core/machine_root.h"
#include "platform/ks/pnp_manager.h"
#include "platform/registry/machine_settings.h"
#include "platform/registry/registry.h"
#include "platform/setup/inf_store.h"
#include "platform/setup/installation_services.h"
#include "platform/setup/system_libraries.h"
#include "platform/setup/system_version_query.h"
#include "platform/user/file_api.h"
#include "tests/support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace setup = platform::setup;

// The device's instance id; plug() registers the device under it, and device_waiting_for_driver
// and device_started look the device up by this same string.
constexpr const char* device_id = "USB\\VID_ABCD&PID_0009\\5";
// The id that the INF's [Models] line names and that the update is asked for; plug() lists it
// after a more specific id ending in &REV_0100, so a match here is a match on the device's second
// hardware id.
constexpr const char* hardware_id = "USB\\VID_ABCD&PID_0009";

// Builds the package INF; note only fills the leading ; comment line, so two notes give files that
// differ in text but install the same things, which the store test uses to get separate oemN
// names.
std::string package_inf(const std::string& note = "") {
  return "; " + note +
         "\n[Version]\nSignature=\"$Windows NT$\"\nClass=MEDIA\nClassGuid={4d36e96c-e325-11ce-bfc1-08002be10318}\n"
         "[Manufacturer]\nYelt=Models\n[Models]\nDevice=Install,\"USB\\VID_ABCD&PID_0009\"\n"
         "[Install]\nCopyFiles=Driver,System\nAddReg=Values\nAddService=test_service,2,Service\n"
         "[Driver]\ndrv.sys\n[System]\nhelper.dll\n"
         "[Values]\nHKR,,Mode,0x10001,7\nHKLM,SOFTWARE\\Yelt\\Test,Name,0,installed\n"
         "[Service]\nServiceType=1\nStartType=3\nServiceBinary=%12%\\drv.sys\n"
         "[DestinationDirs]\nDriver=12\nSystem=11\n[SourceDisksFiles]\ndrv.sys=1\nhelper.dll=1\n";
}

// Each test gets a package folder under the machine's home and a pnp manager in pump mode; the
// folder holds package.inf plus drv.so and helper.so, which the tests expect to stand for the
// INF's drv.sys and helper.dll.
class InstallationServices : public yelt::test::MachineTest {
 protected:
  void SetUp() override {
    package_ = machine_.home() / "package";
    fs::create_directories(package_);
    fs::copy_file(KS_LIBRARY_DRIVER, package_ / "drv.so");
    // The helper's content does not matter; removing this file later is what makes a copy fail
    // with error_file_not_found.
    std::ofstream(package_ / "helper.so") << "helper";
    write(package_ / "package.inf", package_inf());
    pnp_ = std::make_unique<ks::pnp_manager>(ks::ks_worker::mode::pump);
  }
  // Drops the pnp manager at teardown, before the fixture object and its package_ path are
  // destroyed.
  void TearDown() override { pnp_.reset(); }

  // Binary mode writes each \n unchanged, so the INF on disk is exactly the string built here.
  static void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
  // Plugs the test device with its revision id first and the bare hardware_id second, and with
  // service test_service as in the INF's AddService line; the ASSERT inside only returns from
  // plug(), not from the calling test.
  void plug() {
    ks::device_description description;
    description.instance_id = device_id;
    description.hardware_ids = {std::string(hardware_id) + "&REV_0100", hardware_id};
    description.service = "test_service";
    ASSERT_EQ(pnp_->plug(description), ks::status_success);
  }

  fs::path package_;
  std::unique_ptr<ks::pnp_manager> pnp_;
};

TEST_F(InstallationServices, TheStoreKeepsOneCopyOfEachInfAndRefusesBrokenOnes) {
  std::string name;
  // The first INF stored takes oem0.inf, and the store records package_ as its source folder.
  ASSERT_TRUE(setup::setup_copy_oem_inf(package_ / "package.inf", package_, &name));
  EXPECT_EQ(name, "oem0.inf");
  ASSERT_TRUE(setup::setup_copy_oem_inf(package_ / "package.inf", package_, &name));
  EXPECT_EQ(name, "oem0.inf") << "an identical copy gives the stored name";
  EXPECT_EQ(setup::oem_inf_source_folder("oem0.inf"), package_);

  write(package_ / "other.inf", package_inf("another"));
  // The differing comment line makes this a new INF, so it gets the next name, oem1.inf.
  ASSERT_TRUE(setup::setup_copy_oem_inf(package_ / "other.inf", package_, &name));
  EXPECT_EQ(name, "oem1.inf");
  // Force delete removes the stored file and its source-folder record, leaving oem0.inf free while
  // oem1.inf stays.
  ASSERT_TRUE(setup::setup_uninstall_oem_inf("oem0.inf", setup::suoi_force_delete));
  EXPECT_FALSE(fs::exists(setup::inf_store_folder() / "oem0.inf"));
  EXPECT_TRUE(setup::oem_inf_source_folder("oem0.inf").empty());
  write(package_ / "third.inf", package_inf("third"));
  // With oem0 free and oem1 taken, a third distinct INF fills the gap rather than taking oem2.
  ASSERT_TRUE(setup::setup_copy_oem_inf(package_ / "third.inf", package_, &name));
  EXPECT_EQ(name, "oem0.inf") << "the lowest free name";

  // A [Version] section with no usable entries is refused with error_invalid_parameter rather than
  // stored.
  write(package_ / "broken.inf", "[Version]\nnothing\n");
  EXPECT_FALSE(setup::setup_copy_oem_inf(package_ / "broken.inf", package_, &name));
  EXPECT_EQ(user::get_last_error(), common::error_invalid_parameter);
  // Once helper.so is gone, copying the INF that lists helper.dll fails, so the named files are
  // looked for in the source folder before anything is stored.
  fs::remove(package_ / "helper.so");
  EXPECT_FALSE(setup::setup_copy_oem_inf(package_ / "package.inf", package_, &name)) << "a named file is missing";
  EXPECT_EQ(user::get_last_error(), common::error_file_not_found);
  // A name that climbs out of the store folder is refused, and so is a well-formed oemN name that
  // was never stored.
  EXPECT_FALSE(setup::setup_uninstall_oem_inf("../registry", setup::suoi_force_delete));
  EXPECT_FALSE(setup::setup_uninstall_oem_inf("oem7.inf", setup::suoi_force_delete));
}

TEST_F(InstallationServices, TheUpdateInstallsThePackageAndStartsTheWaitingDevice) {
  const std::string inf = (package_ / "package.inf").string();
  // restart starts true, so the test can see that the failing call, made before any device is
  // plugged, still sets it to false.
  bool restart = true;
  EXPECT_FALSE(setup::update_driver_for_plug_and_play_devices(hardware_id, inf.c_str(), setup::install_flag_force,
                                                               &restart));
  EXPECT_EQ(user::get_last_error(), common::error_no_more_items) << "no present device carries the id";
  EXPECT_FALSE(restart);

  plug();
  // With no driver bound, the freshly plugged device waits; the update is what must start it.
  ASSERT_TRUE(pnp_->device_waiting_for_driver(device_id));
  // The lower-case id still matches the device's upper-case hardware id, so the match ignores
  // case.
  ASSERT_TRUE(setup::update_driver_for_plug_and_play_devices("usb\\vid_abcd&pid_0009", inf.c_str(),
                                                              setup::install_flag_force, &restart));
  // No restart is reported while the machine's restart_after_update_value has not been written.
  EXPECT_FALSE(restart);
  EXPECT_TRUE(pnp_->device_started(device_id));
  // Files of [Driver] (DestinationDirs 12) land in drivers_folder() and those of [System] (11) in
  // system_folder(), each under its .so name.
  EXPECT_TRUE(fs::is_regular_file(platform::drivers_folder() / "drv.so"));
  EXPECT_TRUE(fs::is_regular_file(platform::system_folder() / "helper.so"));

  platform::scoped_reg_key service;
  // The [Service] section becomes the service key: ServiceType and StartType are stored as Type
  // and Start, and %12%\drv.sys becomes the relative ImagePath checked below.
  ASSERT_EQ(platform::reg_open_key(platform::hkey_local_machine, setup::service_key("test_service").c_str(),
                                   platform::registry::key_read, service.out()),
            platform::registry::error_success);
  std::string image;
  std::uint32_t type = 0, start = 0;
  // The query results are not checked; a missing value leaves the empty string or 0, which the
  // expectations below then reject.
  platform::reg_query_string(service.get(), "ImagePath", image);
  platform::reg_query_dword(service.get(), "Type", type);
  platform::reg_query_dword(service.get(), "Start", start);
  EXPECT_EQ(image, "System32\\drivers\\drv.sys");
  EXPECT_EQ(type, 1u);
  EXPECT_EQ(start, 3u);
  platform::scoped_reg_key values;
  std::string text;
  // The HKLM line of [Values] writes Name under this key; the HKR line is not checked here.
  ASSERT_EQ(platform::reg_open_key(platform::hkey_local_machine, "SOFTWARE\\Yelt\\Test", platform::registry::key_read,
                                   values.out()),
            platform::registry::error_success);
  platform::reg_query_string(values.get(), "Name", text);
  EXPECT_EQ(text, "installed");

  // The installation is pending for the polls it added.
  EXPECT_EQ(setup::cmp_wait_no_pending_install_events(0), setup::wait_timeout);
  EXPECT_EQ(setup::cmp_wait_no_pending_install_events(0), setup::wait_timeout);
  // Two zero-timeout polls report wait_timeout and the third reports wait_object_0, so this update
  // left two polls pending and each poll used up one.
  EXPECT_EQ(setup::cmp_wait_no_pending_install_events(0), setup::wait_object_0);

  // A machine that asks for a restart says so; the running device stays.
  platform::write_machine_dword(platform::restart_after_update_value, 1);
  // With restart_after_update_value set to 1, the repeated update reports a restart, yet the
  // device bound earlier stays started.
  ASSERT_TRUE(setup::update_driver_for_plug_and_play_devices(hardware_id, inf.c_str(), setup::install_flag_force,
                                                              &restart));
  EXPECT_TRUE(restart);
  EXPECT_TRUE(pnp_->device_started(device_id));
}

TEST_F(InstallationServices, SystemLibrariesOfferTheirFunctionsUnlessTheMachineRemovesThem) {
  // Each row is a system library and one function it must export; the two spellings of setupapi
  // show that library names match without regard to case.
  const struct {
    const char* library;
    const char* function;
  } functions[] = {{"dsound.dll", "DirectSoundCreate8"},
                   {"newdev.dll", "UpdateDriverForPlugAndPlayDevicesA"},
                   {"SETUPAPI.DLL", "SetupUninstallOEMInfA"},
                   {"setupapi.dll", "CMP_WaitNoPendingInstallEvents"},
                   {"shlwapi.dll", "SHDeleteKeyA"}};
  for (const auto& f : functions) {
    SCOPED_TRACE(f.library);
    setup::library* loaded = setup::load_library(f.library);
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(setup::get_proc_address(loaded, f.function), nullptr);
    // A name the library does not export gives nullptr, while the library itself stays loaded.
    EXPECT_EQ(setup::get_proc_address(loaded, "Missing"), nullptr);
    setup::free_library(loaded);
  }
  // An entry library!function hides one export while the library still loads; a bare entry hides
  // the whole library, here matched against newdev.dll without regard to case.
  platform::write_machine_texts(platform::missing_libraries_value, {"dsound.dll!DirectSoundCreate8", "NEWDEV.dll"});
  setup::library* sound = setup::load_library("dsound.dll");
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(setup::get_proc_address(sound, "DirectSoundCreate8"), nullptr);
  setup::free_library(sound);
  EXPECT_EQ(setup::load_library("newdev.dll"), nullptr);
  // An unknown library and a name carrying a path part both fail to load.
  EXPECT_EQ(setup::load_library("nothing.dll"), nullptr);
  EXPECT_EQ(setup::load_library("../x.dll"), nullptr);

  // The pending poll through its library, as the setup program calls it.
  platform::write_machine_dword(platform::pending_polls_value, 1);
  // With pending_polls_value set to 1, the first zero-timeout poll through the export times out
  // and the second reports done.
  setup::library* api = setup::load_library("setupapi.dll");
  // The export is called through the function-pointer type, as a caller that only has
  // get_proc_address would call it.
  auto wait = reinterpret_cast<setup::wait_no_pending_installs_fn>(
      setup::get_proc_address(api, "CMP_WaitNoPendingInstallEvents"));
  EXPECT_EQ(wait(0), setup::wait_timeout);
  EXPECT_EQ(wait(0), setup::wait_object_0);
  setup::free_library(api);
}

TEST_F(InstallationServices, TheVersionQueryFillsBothRecordFormsFromTheMachineSetting) {
  setup::os_version_info_ex ex{};
  ex.size = sizeof ex;
  // A fresh machine reports 6.1 on the NT platform through the larger record form.
  ASSERT_TRUE(setup::get_version_ex(&ex));
  EXPECT_EQ(ex.major, 6u);
  EXPECT_EQ(ex.minor, 1u);
  EXPECT_EQ(ex.platform_id, setup::ver_platform_win32_nt);

  // These machine settings replace the reported numbers and the service pack text for later
  // queries.
  platform::write_machine_dword(platform::version_major_value, 5);
  platform::write_machine_dword(platform::version_minor_value, 0);
  platform::write_machine_text(platform::service_pack_value, "Service Pack 4");
  setup::os_version_info plain{};
  plain.size = sizeof plain;
  ASSERT_TRUE(setup::get_version_ex(&plain));
  EXPECT_EQ(plain.major, 5u);
  EXPECT_EQ(plain.minor, 0u);
  EXPECT_STREQ(plain.service_pack, "Service Pack 4");
  // A size matching neither record form is refused, so the size field is what selects the form to
  // fill.
  plain.size = 100;
  EXPECT_FALSE(setup::get_version_ex(&plain));
}

}  // namespace
