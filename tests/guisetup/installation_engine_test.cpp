// The installation engine on a fresh machine whose package folder is the
// current directory: the checks, the hardware IDs, registry cleaning, old
// INF copies, the co-installer list, the device scan with its results, the
// pending wait and the ASIO registration's result.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/product_identity.h"
#include "guisetup/coinstaller_list.h"
#include "guisetup/driver_parameter_names.h"
#include "guisetup/installation_engine.h"
#include "guisetup/setup_program.h"
#include "guisetup/setup_wizard.h"
#include "platform/core/machine_root.h"
#include "platform/ks/pnp_manager.h"
#include "platform/registry/machine_settings.h"
#include "platform/registry/registry.h"
#include "platform/setup/inf_store.h"
#include "platform/setup/installation_services.h"
#include "tests/guisetup/setup_registry.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/message_box_recorder.h"

namespace {

namespace fs = std::filesystem;
using platform::user::box_answer;
using platform::user::box_icon;

// The hardware ID that the package INF yields. plug() gives each device this ID plus a form
// qualified with a revision.
constexpr const char* package_id = "USB\\VID_F1E7&PID_0390";
using setup_test::coinstallers;
using setup_test::key_exists;
using setup_test::media_class;

class Engine : public yelt::test::MachineTest {
 protected:
  // Builds a package folder in the machine's home from the built INF and the KS_LIBRARY_DRIVER
  // library, plus placeholder files. It then makes that folder the current directory before
  // creating the PnP manager in pump mode.
  void SetUp() override {
    folder_ = machine_.home() / "package";
    fs::create_directories(folder_);
    fs::copy_file(PACKAGE_INF, folder_ / common::inf_file_name);
    fs::copy_file(KS_LIBRARY_DRIVER, folder_ / "ylm9p3au.so");
    for (const char* name : {"ylm9p3aso.so", "ylm9p3audio.cpl", "ylm9p3ap.so", "ylm9p3audcp", "ylm9p3coinst.so"})
      std::ofstream(folder_ / name) << name;
    // Saved so that TearDown can restore the directory for the tests that follow.
    previous_ = fs::current_path();
    fs::current_path(folder_);
    pnp_ = std::make_unique<ks::pnp_manager>(ks::ks_worker::mode::pump);
  }
  void TearDown() override {
    pnp_.reset();
    fs::current_path(previous_);
  }

  // Plugs a device whose hardware IDs list the revision-qualified ID first and the bare one
  // second. An empty service means the package's own driver service. An ASSERT inside this void
  // helper ends only the helper, not the test.
  void plug(const std::string& instance, const std::string& id = package_id, const std::string& service = "") {
    ks::device_description description;
    description.instance_id = instance;
    description.hardware_ids = {id + "&REV_0100", id};
    description.service = service.empty() ? common::driver_service_name : service;
    ASSERT_EQ(pnp_->plug(description), ks::status_success);
  }

  // Creates the key if needed and sets every driver parameter name to DWORD 1. It also adds a
  // "kept" value that is not a parameter, and optionally a "Child" subkey, so the test can see
  // that cleaning spares what is not its own.
  static void set_key_values(const char* path, bool subkey = false) {
    platform::scoped_reg_key key;
    ASSERT_EQ(platform::reg_create_key(platform::hkey_local_machine, path, platform::registry::key_all_access, key.out()),
              platform::registry::error_success);
    for (const char* name : guisetup::driver_parameter_names) platform::reg_set_dword(key.get(), name, 1);
    platform::reg_set_dword(key.get(), "kept", 1);
    if (subkey) {
      platform::scoped_reg_key child;
      platform::reg_create_key(key.get(), "Child", platform::registry::key_all_access, child.out());
    }
  }
  // Counts values by enumerating indices until the first failure. -1 means the key could not be
  // opened; 0 means an empty key.
  static int values_in(const char* path) {
    platform::scoped_reg_key key;
    if (platform::reg_open_key(platform::hkey_local_machine, path, platform::registry::key_read, key.out()) !=
        platform::registry::error_success)
      return -1;
    int count = 0;
    for (std::uint32_t i = 0;; ++i) {
      char name[256];
      std::uint32_t length = sizeof name;
      if (platform::reg_enum_value(key.get(), i, name, &length, nullptr, nullptr, nullptr) !=
          platform::registry::error_success)
        return count;
      ++count;
    }
  }

  fs::path folder_;
  fs::path previous_;
  std::unique_ptr<ks::pnp_manager> pnp_;
};

TEST_F(Engine, VersionAndDirectSoundChecksAnswerTheirCodes) {
  yelt::test::MessageBoxRecorder boxes;
  // Across these tests the three flags act as quiet, uninstall and no-ASIO, in that order. This
  // engine is not quiet, so it may show boxes.
  guisetup::installation_engine engine(false, false, false);
  // On the fresh machine the version check passes, and the machine does not count as Windows 2000.
  EXPECT_EQ(engine.check_os_version(), 0);
  EXPECT_FALSE(engine.windows_2000());
  // Major version 4 is refused with 9. Version 5.0 passes but counts as Windows 2000 and shows one
  // information box about Service Pack 1.
  platform::write_machine_dword(platform::version_major_value, 4);
  EXPECT_EQ(engine.check_os_version(), 9) << "NT 4";
  platform::write_machine_dword(platform::version_major_value, 5);
  platform::write_machine_dword(platform::version_minor_value, 0);
  EXPECT_EQ(engine.check_os_version(), 0);
  EXPECT_TRUE(engine.windows_2000());
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].icon, box_icon::information);
  EXPECT_EQ(boxes.boxes()[0].caption, "Setup");
  EXPECT_EQ(boxes.boxes()[0].text.rfind("Installation under Windows 2000 requires Service Pack 1", 0), 0u);
  // Once a service pack is recorded, the 5.0 check passes without showing a second box.
  platform::write_machine_text(platform::service_pack_value, "Service Pack 2");
  EXPECT_EQ(engine.check_os_version(), 0);
  EXPECT_EQ(boxes.boxes().size(), 1u) << "a service pack is installed";

  EXPECT_EQ(engine.check_directsound(), 0);
  // A missing DirectSoundCreate8 export answers 10. A missing dsound.dll as a whole answers 18.
  platform::write_machine_texts(platform::missing_libraries_value, {"dsound.dll!DirectSoundCreate8"});
  EXPECT_EQ(engine.check_directsound(), 10);
  platform::write_machine_texts(platform::missing_libraries_value, {"dsound.dll"});
  EXPECT_EQ(engine.check_directsound(), 18);
}

TEST_F(Engine, HardwareIdsComeFromTheInfOrTheCommandLine) {
  guisetup::installation_engine engine(true, false, false);
  // Without an argument, the IDs come from the package INF in the current directory. A given ID
  // replaces them, and once the INF is removed the read answers -1.
  ASSERT_EQ(engine.read_hardware_ids(), 0);
  EXPECT_EQ(engine.hardware_ids(), std::vector<std::string>{package_id});
  const std::string given = "USB\\VID_0001&PID_0002";
  ASSERT_EQ(engine.read_hardware_ids(&given), 0);
  EXPECT_EQ(engine.hardware_ids(), std::vector<std::string>{given});
  fs::remove(common::inf_file_name);
  EXPECT_EQ(engine.read_hardware_ids(), -1);
}

TEST_F(Engine, CleaningDeletesTheParametersAndKeepsTheAsioKeyWithNoAsio) {
  const std::string service = platform::setup::service_key(common::driver_service_name);
  // Each round writes the values again first, so the second round starts from the same registry as
  // the first.
  for (const bool no_asio : {true, false}) {
    SCOPED_TRACE(no_asio ? "/noasio" : "with the ASIO steps");
    set_key_values(service.c_str());
    set_key_values(common::asio_driver_key, true);
    set_key_values(common::control_panel_key);
    guisetup::installation_engine engine(true, false, no_asio);
    EXPECT_EQ(engine.clean_registry(), 0);
    // Every parameter is removed from the service key, and only "kept" remains.
    EXPECT_EQ(values_in(service.c_str()), 1) << "only the value that is not a parameter";
    EXPECT_FALSE(key_exists(common::control_panel_key));
    // When the ASIO steps run, the ASIO key goes even though it has a subkey. With /noasio the key
    // stays and loses only its parameter values.
    EXPECT_EQ(key_exists(common::asio_driver_key), no_asio);
    if (no_asio) {
      EXPECT_EQ(values_in(common::asio_driver_key), 1);
    }
  }
}

TEST_F(Engine, OldInfCopiesOfThePackageGoAndThirdPartyOnesOnlyWhenTheUserAgrees) {
  const fs::path store = platform::setup::inf_store_folder();
  // oem0, which names the driver service, and the copy named after the package INF are the
  // package's own. oem1 to oem3 list the package's hardware ID and are offered as third-party
  // files. oem4 matches neither.
  std::ofstream(store / "oem0.inf") << "; " << common::driver_service_name << "\n";
  std::ofstream(store / "oem1.inf") << "x,\"" << package_id << "\"\n";
  std::ofstream(store / "oem2.inf") << "y,\"" << package_id << "\"\n";
  std::ofstream(store / "oem3.inf") << "y,\"" << package_id << "\"\n";
  std::ofstream(store / "oem4.inf") << "unrelated\n";
  std::ofstream(store / common::inf_file_name) << "old copy\n";
  {
    // Quiet: only the package's own.
    guisetup::installation_engine quiet(true, false, false);
    // The hardware IDs are read first, because the third-party files are the ones that list that
    // ID.
    quiet.read_hardware_ids();
    yelt::test::MessageBoxRecorder boxes;
    EXPECT_EQ(quiet.remove_oem_infs(), 0);
    // A quiet engine asks nothing and removes only the package's own copies, leaving the
    // third-party files in place.
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_FALSE(fs::exists(store / "oem0.inf"));
    EXPECT_FALSE(fs::exists(store / common::inf_file_name));
    EXPECT_TRUE(fs::exists(store / "oem1.inf"));
  }
  guisetup::installation_engine engine(false, false, false);
  engine.read_hardware_ids();
  yelt::test::MessageBoxRecorder boxes;
  // The first box is answered No and the second Yes. There are three third-party files but only
  // two boxes, because after a Yes the last file goes without asking.
  boxes.answer_in_turn({box_answer::no, box_answer::yes});
  EXPECT_EQ(engine.remove_oem_infs(), 0);
  ASSERT_EQ(boxes.boxes().size(), 2u) << "after one Yes no more questions";
  EXPECT_EQ(boxes.boxes()[0].text, "Setup has found 3-rd party INF files.\nDo you wish to remove them? (recommended)");
  // The No applied to oem1, the first third-party file asked about.
  EXPECT_TRUE(fs::exists(store / "oem1.inf")) << "No keeps it";
  EXPECT_FALSE(fs::exists(store / "oem2.inf"));
  EXPECT_FALSE(fs::exists(store / "oem3.inf"));
  EXPECT_TRUE(fs::exists(store / "oem4.inf"));
}

TEST_F(Engine, TheCoinstallerIsListedOnceAndUnlistedWhole) {
  guisetup::installation_engine engine(true, false, false);
  // Registering adds the entry once, and a second call does not duplicate it.
  EXPECT_EQ(engine.register_coinstaller(), 0);
  EXPECT_EQ(coinstallers(), std::vector<std::string>{guisetup::coinstaller_entry()}) << "missing";
  EXPECT_EQ(engine.register_coinstaller(), 0);
  EXPECT_EQ(coinstallers().size(), 1u) << "registered twice";
  EXPECT_EQ(engine.unregister_coinstaller(), 0);
  {
    platform::scoped_reg_key key;
    ASSERT_EQ(platform::reg_open_key(platform::hkey_local_machine, platform::setup::co_device_installers_key,
                                     platform::registry::key_all_access, key.out()),
              platform::registry::error_success);
    std::uint32_t type = 0, size = 0;
    EXPECT_EQ(platform::reg_query_value(key.get(), media_class, &type, nullptr, &size), common::error_file_not_found)
        << "under 3 bytes left: the value goes";
    // A plain string value is then put where the list belongs, and registering replaces it with a
    // list holding just the entry.
    platform::reg_set_string(key.get(), media_class, "of another type");
  }
  EXPECT_EQ(engine.register_coinstaller(), 0);
  EXPECT_EQ(coinstallers(), std::vector<std::string>{guisetup::coinstaller_entry()});
  std::vector<std::string> long_list;
  // 120 entries of 27 to 29 bytes each, counting their terminators, take 3370 bytes, which is
  // above 2048.
  for (int i = 0; i < 120; ++i) long_list.push_back("other" + std::to_string(i) + ".dll,CoDeviceInstall");
  {
    platform::scoped_reg_key key;
    platform::reg_open_key(platform::hkey_local_machine, platform::setup::co_device_installers_key,
                           platform::registry::key_all_access, key.out());
    platform::reg_set_multi_string(key.get(), media_class, long_list);
  }
  EXPECT_EQ(engine.register_coinstaller(), 0);
  // Registering appends the entry at the end, and unregistering removes only that entry, restoring
  // the list exactly.
  auto grown = long_list;
  grown.push_back(guisetup::coinstaller_entry());
  EXPECT_EQ(coinstallers(), grown) << "a list over 2048 bytes is kept whole";
  EXPECT_EQ(engine.unregister_coinstaller(), 0);
  EXPECT_EQ(coinstallers(), long_list);
}

TEST_F(Engine, TheScanAnswersByWhatItFoundAndUpdated) {
  std::string text;
  {
    guisetup::installation_engine engine(false, false, false);
    engine.read_hardware_ids();
    // With nothing plugged in, the scan answers 13.
    EXPECT_EQ(engine.scan_devices(&text), 13);
    EXPECT_EQ(text, "Setup completed.\nCompatible devices could not be found.\n");
  }
  // A device that is plugged in and then surprise-removed matches by ID but is not present. That
  // answers 14, with the same text as finding nothing.
  plug("USB\\VID_F1E7&PID_0390\\GONE");
  ASSERT_EQ(pnp_->surprise_remove("USB\\VID_F1E7&PID_0390\\GONE"), ks::status_success);
  {
    guisetup::installation_engine engine(false, false, false);
    engine.read_hardware_ids();
    EXPECT_EQ(engine.scan_devices(&text), 14) << "matched but not present";
    EXPECT_EQ(text, "Setup completed.\nCompatible devices could not be found.\n");
  }
  plug("USB\\VID_F1E7&PID_0390\\HERE");
  {
    guisetup::installation_engine engine(false, false, false);
    engine.read_hardware_ids();
    // With the update export missing, the one present device cannot be updated: again 14, but now
    // with the failure text. The list is cleared afterwards so that later engines see every
    // library.
    platform::write_machine_texts(platform::missing_libraries_value, {"newdev.dll!UpdateDriverForPlugAndPlayDevicesA"});
    EXPECT_EQ(engine.scan_devices(&text), 14) << "every update failed";
    EXPECT_EQ(text, "Setup failed.\n\nThe driver could not be installed or updated successfully.\n");
    platform::write_machine_texts(platform::missing_libraries_value, {});
  }
  {
    guisetup::installation_engine engine(false, false, false);
    engine.read_hardware_ids();
    // After the INF is copied, the update succeeds, the scan answers 0 and the device starts.
    ASSERT_EQ(engine.copy_oem_inf(), 0);
    EXPECT_EQ(engine.scan_devices(&text), 0);
    EXPECT_EQ(text, "Setup completed.\nSetup has successfully installed the driver.");
    EXPECT_TRUE(pnp_->device_started("USB\\VID_F1E7&PID_0390\\HERE"));
    // When the machine reports that a restart is needed, a fresh scan answers 1 and adds the
    // restart sentence.
    platform::write_machine_dword(platform::restart_after_update_value, 1);
    guisetup::installation_engine again(false, false, false);
    again.read_hardware_ids();
    EXPECT_EQ(again.scan_devices(&text), 1);
    EXPECT_EQ(text, "Setup completed.\nSetup has successfully installed the driver.\n\nYou may need to restart your "
                    "computer for the changes to take effect");
  }
}

TEST_F(Engine, AnUninstallRemovesMarkedDevicesPresentOrNot) {
  plug("USB\\VID_F1E7&PID_0390\\GONE");
  ASSERT_EQ(pnp_->surprise_remove("USB\\VID_F1E7&PID_0390\\GONE"), ks::status_success);
  // AVC and FW are bound to other services and OTHER to a third. UNRELATED carries a different ID
  // and must survive the uninstall.
  plug("USB\\VID_F1E7&PID_0390\\AVC", package_id, "Avc");
  plug("USB\\VID_F1E7&PID_0390\\FW", package_id, "61883");
  plug("USB\\VID_F1E7&PID_0390\\OTHER", package_id, "someone_else");
  plug("USB\\VID_0001&PID_0001\\UNRELATED", "USB\\VID_0001&PID_0001");
  // The second flag makes this an uninstalling engine.
  guisetup::installation_engine engine(false, true, false);
  engine.read_hardware_ids();
  std::string text;
  EXPECT_EQ(engine.scan_devices(&text), 0);
  EXPECT_EQ(text, "Setup completed.\nSetup has successfully uninstalled the driver.");
  // Not yet bound, the waiting devices' service reads empty: marked too.
  for (const char* gone : {"USB\\VID_F1E7&PID_0390\\GONE", "USB\\VID_F1E7&PID_0390\\AVC", "USB\\VID_F1E7&PID_0390\\FW"})
    EXPECT_EQ(pnp_->device(gone), nullptr) << gone;
  EXPECT_NE(pnp_->device("USB\\VID_0001&PID_0001\\UNRELATED"), nullptr);
}

TEST_F(Engine, ThePendingWaitPollsElevenTimesThenAsksUnlessQuiet) {
  int slept = 0;
  // The counting sleeper replaces real waits, so each poll is counted and the test takes no time.
  auto count = [&](int) { ++slept; };
  // Pending for 3 polls: the wait sleeps 3 times and answers 0.
  platform::write_machine_dword(platform::pending_polls_value, 3);
  guisetup::installation_engine engine(false, false, false);
  engine.set_sleeper(count);
  EXPECT_EQ(engine.wait_pending_installs(), 0);
  EXPECT_EQ(slept, 3);

  // The installs stay pending longer than the wait lasts. A quiet engine gives up after 11 sleeps
  // and still answers 0.
  platform::write_machine_dword(platform::pending_polls_value, 1000);
  guisetup::installation_engine quiet(true, false, false);
  quiet.set_sleeper(count);
  slept = 0;
  EXPECT_EQ(quiet.wait_pending_installs(), 0);
  EXPECT_EQ(slept, 11);

  yelt::test::MessageBoxRecorder boxes;
  // Not quiet: after 11 sleeps the engine asks with OK and Cancel. OK waits 11 more; Cancel ends
  // the wait with 19. That makes 22 sleeps and two boxes.
  boxes.answer_in_turn({box_answer::ok, box_answer::cancel});
  slept = 0;
  EXPECT_EQ(engine.wait_pending_installs(), 19);
  EXPECT_EQ(slept, 22);
  ASSERT_EQ(boxes.boxes().size(), 2u);
  EXPECT_EQ(boxes.boxes()[0].buttons, platform::user::box_buttons::ok_cancel);
}

TEST_F(Engine, AFailedAsioRegistrationIsReported) {
  guisetup::installation_engine engine(true, false, false);
  // With no registration tool in the system folder, registering fails.
  EXPECT_FALSE(engine.register_asio_driver()) << "no registration tool";
  // The tool and the platform library beside it are copied in. Registering still fails because the
  // ASIO library itself is absent, and so does unregistering.
  fs::copy_file(REGSVR32, platform::system_folder() / "regsvr32");
  fs::copy_file(fs::path(REGSVR32).parent_path() / "libyelt_platform.so",
                platform::system_folder() / "libyelt_platform.so");
  EXPECT_FALSE(engine.register_asio_driver()) << "the ASIO library is not installed";
  EXPECT_FALSE(engine.unregister_asio_driver());
}

// A quiet install says when it could not update what it found, and not when
// nothing was there to update yet.
TEST_F(Engine, AQuietInstallExitsFourteenOnlyWhenEveryUpdateItTriedFailed) {
  guisetup::command_options options;
  options.quiet = true;
  options.no_asio = true;
  bool stopped = false;
  {
    // The flags match the options: quiet, installing, and without the ASIO steps.
    guisetup::installation_engine engine(true, false, true);
    engine.read_hardware_ids();
    EXPECT_EQ(guisetup::run_quiet(engine, options, stopped), 0) << "nothing plugged";
  }
  plug("USB\\VID_F1E7&PID_0390\\GONE");
  ASSERT_EQ(pnp_->surprise_remove("USB\\VID_F1E7&PID_0390\\GONE"), ks::status_success);
  {
    guisetup::installation_engine engine(true, false, true);
    engine.read_hardware_ids();
    EXPECT_EQ(guisetup::run_quiet(engine, options, stopped), 0) << "matched, not present: no update tried";
  }
  plug("USB\\VID_F1E7&PID_0390\\HERE");
  // With newdev.dll missing, the present device's update fails. The run answers 14 and is not
  // marked stopped.
  platform::write_machine_texts(platform::missing_libraries_value, {"newdev.dll"});
  {
    guisetup::installation_engine engine(true, false, true);
    engine.read_hardware_ids();
    EXPECT_EQ(guisetup::run_quiet(engine, options, stopped), 14);
    EXPECT_FALSE(stopped);
  }
  platform::write_machine_texts(platform::missing_libraries_value, {});
  // Removing the co-installer file that the INF names ends the run with 15 and marks it stopped.
  fs::remove("ylm9p3coinst.so");
  {
    guisetup::installation_engine engine(true, false, true);
    engine.read_hardware_ids();
    EXPECT_EQ(guisetup::run_quiet(engine, options, stopped), 15) << "the INF names a missing file";
    EXPECT_TRUE(stopped);
  }
}

// A device list that cannot be read, and a scan that a read error cuts
// short, answer 11, update nothing and say Setup failed; the partial counts
// (none matched) would read as "no device found". A quiet install exits 11.
TEST_F(Engine, AScanThatCannotReadTheDevicesAnswersEleven) {
  plug("USB\\VID_F1E7&PID_0390\\HERE");
  guisetup::command_options options;
  options.quiet = true;
  options.no_asio = true;
  // Each name in the failing-calls list makes that call fail. The first fails the device list
  // itself; the second fails a property read in the middle of the scan.
  for (const char* call : {"SetupDiGetClassDevs", "SetupDiGetDeviceRegistryProperty"}) {
    SCOPED_TRACE(call);
    platform::write_machine_texts(platform::failing_calls_value, {call});
    {
      guisetup::installation_engine engine(false, false, false);
      engine.read_hardware_ids();
      // The INF copy succeeds, so only the failing call can explain the 11.
      ASSERT_EQ(engine.copy_oem_inf(), 0);
      std::string text;
      EXPECT_EQ(engine.scan_devices(&text), 11);
      EXPECT_EQ(text, "Setup failed.\n\nThe system's device list could not be obtained.\n"
                      "The driver could not be installed or updated successfully.\n");
    }
    guisetup::installation_engine engine(true, false, true);
    engine.read_hardware_ids();
    bool stopped = false;
    EXPECT_EQ(guisetup::run_quiet(engine, options, stopped), 11);
    // The device stays unstarted: nothing was updated after the failed read.
    EXPECT_FALSE(pnp_->device_started("USB\\VID_F1E7&PID_0390\\HERE"));
  }
  // With the list cleared, the same machine installs. The no-op sleeper keeps any pending wait
  // from taking real time.
  platform::write_machine_texts(platform::failing_calls_value, {});
  guisetup::installation_engine engine(true, false, true);
  engine.set_sleeper([](int) {});
  engine.read_hardware_ids();
  bool stopped = false;
  EXPECT_EQ(guisetup::run_quiet(engine, options, stopped), 0) << "the same machine without the failing calls";
  EXPECT_TRUE(pnp_->device_started("USB\\VID_F1E7&PID_0390\\HERE"));
}

// What the wizard's dialog would show, recorded.
struct ScriptedView : guisetup::wizard_view {
  // The fields start out as a freshly shown dialog would look: main text visible, hint hidden,
  // both buttons enabled and the "Next >" label.
  std::string main_text;
  bool main_shown = true;
  bool hint_shown = false;
  bool next_enabled = true, cancel_enabled = true;
  std::string next_label = "&Next >";
  bool dialog_shown = true;
  // Total milliseconds requested across all pauses.
  int paused = 0;
  bool closed = false;
  void set_main_text(const std::string& text) override { main_text = text; }
  void show_main_text(bool shown) override { main_shown = shown; }
  void show_plug_in_hint(const std::string&, bool shown) override { hint_shown = shown; }
  void enable_buttons(bool next, bool cancel) override {
    next_enabled = next;
    cancel_enabled = cancel;
  }
  void set_next_label(const std::string& label) override { next_label = label; }
  void show_dialog(bool shown) override { dialog_shown = shown; }
  void pause(int milliseconds) override { paused += milliseconds; }
  void close() override { closed = true; }
};

// An install wizard that never waits and leaves the ASIO driver alone.
struct WizardRun {
  // Replaces the sleeper so the pending wait never sleeps, and reads the hardware IDs before any
  // step runs.
  explicit WizardRun(bool coinstaller = false) : options(chosen(coinstaller)) {
    engine.set_sleeper([](int) {});
    engine.read_hardware_ids();
  }
  static guisetup::command_options chosen(bool coinstaller) {
    guisetup::command_options options;
    options.no_asio = true;
    options.coinstaller = coinstaller;
    return options;
  }
  // Declared in dependency order. The wizard is built last from references to the options, engine
  // and view above it, so they exist before it and outlive it.
  guisetup::command_options options;
  // Not quiet, installing, and without the ASIO steps.
  guisetup::installation_engine engine{false, false, true};
  ScriptedView view;
  guisetup::setup_wizard wizard{engine, options, view};
};

TEST_F(Engine, TheInstallWizardWalksItsStepsToTheScansResult) {
  plug("USB\\VID_F1E7&PID_0390\\HERE");
  WizardRun run{};
  // Bound by reference, so the test works on run's own members, the same ones the wizard refers
  // to.
  auto& [options, engine, view, wizard] = run;
  wizard.start();
  EXPECT_EQ(view.main_text.rfind("Welcome to YELT Driver Setup!\r\n\r\nIt will guide you", 0), 0u);
  wizard.next();
  EXPECT_NE(view.main_text.find("exisiting drivers"), std::string::npos) << "the text as given";
  wizard.next();
  EXPECT_EQ(view.main_text.rfind("Setup will now install INF files", 0), 0u);
  // The step after the INF text shows the plug-in hint instead of the main text, with both buttons
  // usable.
  wizard.next();
  EXPECT_TRUE(view.hint_shown);
  EXPECT_FALSE(view.main_shown);
  EXPECT_TRUE(view.dialog_shown);
  EXPECT_TRUE(view.next_enabled && view.cancel_enabled);
  wizard.next();
  EXPECT_FALSE(view.hint_shown);
  EXPECT_EQ(view.main_text.rfind("Setup will now install the driver.", 0), 0u);
  // The driver step pauses 1000 ms in total, then shows the scan's result with a Finish button and
  // Cancel disabled. The dialog stays open until the next click.
  wizard.next();
  EXPECT_EQ(view.paused, 1000);
  EXPECT_EQ(view.main_text, "Setup completed.\nSetup has successfully installed the driver.");
  EXPECT_EQ(view.next_label, "&Finish");
  EXPECT_TRUE(view.next_enabled);
  EXPECT_FALSE(view.cancel_enabled);
  EXPECT_TRUE(pnp_->device_started("USB\\VID_F1E7&PID_0390\\HERE"));
  EXPECT_FALSE(view.closed);
  // Finish closes the dialog, and the exit code is the scan's 0.
  wizard.next();
  EXPECT_TRUE(view.closed);
  EXPECT_EQ(wizard.exit_code(), 0);
}

TEST_F(Engine, WizardCancelAsksAndAStoppedWaitFailsTheSetup) {
  WizardRun run{};
  auto& [options, engine, view, wizard] = run;
  wizard.start();
  yelt::test::MessageBoxRecorder boxes;
  // A No to the quit question leaves the wizard running at its first step.
  boxes.answer_in_turn({box_answer::no});
  wizard.cancel();
  EXPECT_FALSE(view.closed) << "No stays";
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text, "Are you sure you wish to quit Setup?");
  EXPECT_EQ(boxes.boxes()[0].icon, box_icon::warning);

  wizard.next();
  wizard.next();
  wizard.next();  // step 3: the INF installed
  // The pending wait outlasts its polls, and its question is answered Cancel.
  platform::write_machine_dword(platform::pending_polls_value, 1000);
  boxes.answer_in_turn({box_answer::cancel});
  wizard.next();  // step 4: the pending wait is cancelled
  // A stopped wait ends the setup with "Setup failed", and the exit code is 15 once Finish is
  // clicked.
  EXPECT_EQ(view.main_text, "Setup failed");
  EXPECT_EQ(view.next_label, "&Finish");
  EXPECT_TRUE(view.dialog_shown);
  EXPECT_FALSE(view.cancel_enabled);
  wizard.next();
  EXPECT_TRUE(view.closed);
  EXPECT_EQ(wizard.exit_code(), 15);

  // A second wizard over the same engine and view. closed is reset because the view is shared. A
  // Yes to the quit question closes the dialog at once with 19.
  guisetup::setup_wizard again(engine, options, view);
  view.closed = false;
  again.start();
  boxes.answer_in_turn({box_answer::yes});
  again.cancel();
  EXPECT_TRUE(view.closed);
  EXPECT_EQ(again.exit_code(), 19);
}

TEST_F(Engine, TheCoinstallersWizardStartsAtTheDriverPageAndTheUninstallerTakesOneStep) {
  // With the co-installer option, the wizard starts at step 4 with a "Next" label that has no
  // arrow. One click runs the scan, which answers 13 with nothing plugged in.
  WizardRun run{true};
  auto& [options, engine, view, wizard] = run;
  wizard.start();
  EXPECT_EQ(wizard.step(), 4);
  EXPECT_EQ(view.main_text.rfind("You have plugged-in the device into this port for the first time.", 0), 0u);
  EXPECT_EQ(view.next_label, "&Next");
  wizard.next();
  EXPECT_EQ(wizard.step(), 5);
  EXPECT_EQ(wizard.exit_code(), 13) << "nothing plugged";

  plug("USB\\VID_F1E7&PID_0390\\GONE");
  ASSERT_EQ(pnp_->surprise_remove("USB\\VID_F1E7&PID_0390\\GONE"), ks::status_success);
  guisetup::command_options removing;
  removing.uninstall = true;
  removing.no_asio = true;
  // An uninstalling engine. Its wizard goes from the warning text to the result in one click, even
  // though the only matching device is gone.
  guisetup::installation_engine uninstaller(false, true, true);
  uninstaller.read_hardware_ids();
  ScriptedView page;
  guisetup::setup_wizard remover(uninstaller, removing, page);
  remover.start();
  EXPECT_NE(page.main_text.find("Setup will now uninstall YELT M9v P3.4e Audio Driver. Please DISCONNECT"),
            std::string::npos);
  remover.next();
  EXPECT_EQ(page.main_text, "Setup completed.\nSetup has successfully uninstalled the driver.");
  EXPECT_EQ(page.next_label, "&Finish");
  remover.next();
  EXPECT_TRUE(page.closed);
  EXPECT_EQ(remover.exit_code(), 0);
}

TEST_F(Engine, AFailedAsioRegistrationEndsTheWizardsText) {
  guisetup::command_options options;  // the ASIO steps included; no registration tool on this machine
  guisetup::installation_engine engine(false, false, false);
  engine.set_sleeper([](int) {});
  engine.read_hardware_ids();
  ScriptedView view;
  guisetup::setup_wizard wizard(engine, options, view);
  wizard.start();
  // Five clicks take the wizard through to the scan. The failed ASIO registration is appended
  // after the scan's text, while the exit code stays the scan's 13.
  for (int step = 1; step <= 5; ++step) wizard.next();
  EXPECT_EQ(view.main_text,
            "Setup completed.\nCompatible devices could not be found.\n\r\n\r\nThe ASIO driver could not be registered.");
  EXPECT_EQ(wizard.exit_code(), 13);
}

}  // namespace
