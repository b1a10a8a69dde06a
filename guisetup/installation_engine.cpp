/*
 * Carries out the separate install and uninstall steps through the device installation services,
 * the registry and the file system, and each step returns a numeric code for its caller. The
 * hardware IDs loaded by read_hardware_ids drive both the OEM INF cleanup and the device scan.
 * updated_ marks, for each ID, whether its driver update has already succeeded. check_os_version
 * sets the Windows 2000 flag that later driver updates consult. Optional system functions are
 * looked up by name at run time, and when one is absent the step falls back or returns an error
 * code.
 */
#include "guisetup/installation_engine.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "common/file_names.h"
#include "common/paths.h"
#include "common/product_identity.h"
#include "common/status.h"
#include "common/text_compare.h"
#include "guisetup/coinstaller_list.h"
#include "guisetup/driver_parameter_names.h"
#include "guisetup/hardware_id_list.h"
#include "guisetup/oem_inf_scan.h"
#include "guisetup/setup_messages.h"
#include "platform/core/machine_root.h"
#include "platform/registry/registry.h"
#include "platform/setup/inf_store.h"
#include "platform/setup/installation_services.h"
#include "platform/setup/system_libraries.h"
#include "platform/setup/system_version_query.h"
#include "platform/user/file_api.h"
#include "platform/user/program_start.h"
#include "platform/user/setup_api.h"

namespace guisetup {
namespace {

namespace fs = std::filesystem;
namespace ps = platform::setup;
using platform::user::box_answer;
using platform::user::box_buttons;
using platform::user::box_icon;
using platform::registry::error_success;

// The device class whose co-installer list this file reads and writes; the text is used as the
// registry value name.
constexpr const char* media_class = "{4d36e96c-e325-11ce-bfc1-08002be10318}";
constexpr std::uint32_t spdrp_hardwareid = 0x01;
constexpr std::uint32_t spdrp_service = 0x04;
// The property query returns this when the device has no such property; it is treated as absent,
// not as a failure.
constexpr std::uint32_t error_invalid_data = 13;
// The most of the package INF that is read; anything beyond it never reaches the ID parser.
constexpr std::size_t max_inf_text = 1 << 20;

// One loaded system library, released at the end of its scope.
class loaded_library {
 public:
  explicit loaded_library(const char* name) : library_(ps::load_library(name)) {}
  ~loaded_library() { ps::free_library(library_); }
  loaded_library(const loaded_library&) = delete;
  loaded_library& operator=(const loaded_library&) = delete;
  explicit operator bool() const { return library_ != nullptr; }
  template <class F>
  F function(const char* name) const {
    // Casts the looked-up address to the requested function type, so the caller must name the
    // matching signature; every caller checks the result against null before calling it.
    return reinterpret_cast<F>(ps::get_proc_address(library_, name));
  }

 private:
  ps::library* library_;
};

void delete_parameter_values(platform::reg_key key) {
  // Deletes each known driver parameter value and ignores any error, including a value that is not
  // there.
  for (const char* name : driver_parameter_names) platform::reg_delete_value(key, name);
}

void delete_parameter_values(const char* path) {
  platform::scoped_reg_key key;
  if (platform::reg_open_key(platform::hkey_local_machine, path, platform::registry::key_all_access, key.out()) ==
      error_success)
    delete_parameter_values(key.get());
}

// The key with its subkeys: "SHDeleteKeyA" when the library offers it,
// else (or when it fails) the plain deletion.
void delete_key_tree(const char* path) {
  // Looked up once per process, on first use; the library object is released when the lambda ends,
  // but the function pointer is kept.
  static const ps::delete_key_fn delete_key = [] {
    loaded_library shlwapi("shlwapi.dll");
    // The table's functions live in the platform library, so the address outlives the handle.
    return shlwapi ? shlwapi.function<ps::delete_key_fn>("SHDeleteKeyA") : nullptr;
  }();
  if (delete_key != nullptr && delete_key(platform::hkey_local_machine, path) == error_success) return;
  platform::reg_delete_key(platform::hkey_local_machine, path);
}

std::optional<std::string> read_text(const fs::path& file, std::size_t limit) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // Allocates the whole limit up front and then shrinks to the bytes actually read, so an empty
  // file gives an empty string.
  std::string text(limit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(limit));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// A device property; nothing when the device lacks it (error 13), and
// failed set when the read failed otherwise.
std::optional<std::vector<std::uint8_t>> read_property(user::hdevinfo set, const user::sp_devinfo_data& device,
                                                        std::uint32_t property, bool& failed) {
  std::uint32_t needed = 0;
  std::uint32_t type = 0;
  // The first call has no buffer and only asks for the size. An insufficient-buffer error is the
  // expected outcome; any other error except 13 marks the read as failed.
  if (!user::setup_di_get_device_registry_property(set, &device, property, &type, nullptr, 0, &needed)) {
    const std::uint32_t error = user::get_last_error();
    if (error == error_invalid_data) return std::nullopt;
    if (error != common::error_insufficient_buffer) {
      failed = true;
      return std::nullopt;
    }
  }
  std::vector<std::uint8_t> data(needed);
  if (!user::setup_di_get_device_registry_property(set, &device, property, &type, data.data(), needed, &needed)) {
    failed = true;
    return std::nullopt;
  }
  return data;
}

std::string text_of(const std::vector<std::uint8_t>& data) {
  std::string text(data.begin(), data.end());
  // Cuts at the first NUL, so a string property loses its terminator and a multi-string keeps only
  // its first entry.
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  return text;
}

// The 75 values in the device's hardware key.
void delete_device_parameters(user::hdevinfo set, const user::sp_devinfo_data& device) {
  const platform::reg_key key = user::setup_di_open_dev_reg_key(set, &device, platform::registry::key_all_access);
  if (key == user::invalid_handle_value) return;
  delete_parameter_values(key);
  platform::reg_close_key(key);
}

fs::path package_inf_path() { return fs::current_path() / common::inf_file_name; }

}  // namespace

installation_engine::installation_engine(bool quiet, bool uninstall, bool no_asio)
    : quiet_(quiet), uninstall_(uninstall), no_asio_(no_asio), sleep_([](int milliseconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
      }) {}

// Prefers the extended version query, falls back to the plain one, and logs both to the debug
// output. Returns 9 when both queries fail, when the platform is not NT or when the major version
// is below 5. Version 5.0 sets the Windows 2000 flag and, unless quiet, warns when the service
// pack text lacks the word Service.
int installation_engine::check_os_version() {
  ps::os_version_info_ex ex{};
  ex.size = sizeof ex;
  ps::os_version_info plain{};
  plain.size = sizeof plain;
  const bool got_ex = ps::get_version_ex(&ex);
  const bool got_plain = ps::get_version_ex(&plain);
  if (!got_ex && !got_plain) {
    if (!quiet_) show_setup_box(1002);
    return 9;
  }
  char line[512];
  std::snprintf(line, sizeof line, "zuduraz: OS version: [%u %u %u %s; %u %u %u %s; %u %u]\n", ex.platform_id,
                ex.major, ex.minor, ex.service_pack, plain.platform_id, plain.major, plain.minor, plain.service_pack,
                static_cast<unsigned>(sizeof ex), static_cast<unsigned>(sizeof plain));
  ps::output_debug_string(line);
  const ps::os_version_info& found = got_ex ? static_cast<const ps::os_version_info&>(ex) : plain;
  if (found.platform_id != ps::ver_platform_win32_nt || found.major < 5) return 9;
  if (found.major == 5 && found.minor == 0) {
    windows_2000_ = true;
    if (std::string_view(found.service_pack).find("Service") == std::string_view::npos && !quiet_)
      show_setup_box(1003, box_icon::information);
  }
  return 0;
}

// Returns 18 when the library will not load and 10 when it loads but lacks the DirectSound 8
// creation function; that function is never called.
int installation_engine::check_directsound() {
  loaded_library sound("dsound.dll");
  if (!sound) return 18;
  return sound.function<ps::direct_sound_create8_fn>("DirectSoundCreate8") != nullptr ? 0 : 10;
}

int installation_engine::read_hardware_ids(const std::string* use_id) {
  if (use_id != nullptr) {
    ids_ = {*use_id};
  } else {
    const auto text = read_text(common::inf_file_name, max_inf_text);
    // An unreadable INF yields an empty list, which ends in -1 just as an INF with no IDs does.
    ids_ = text ? read_hardware_id_list(*text) : std::vector<std::string>{};
  }
  // Resets the per-ID update flags to match the new list, so a later scan may update every ID
  // again.
  updated_.assign(ids_.size(), false);
  return ids_.empty() ? -1 : 0;
}

int installation_engine::clean_registry() {
  delete_parameter_values(ps::service_key(common::driver_service_name).c_str());
  delete_parameter_values(common::asio_driver_key);
  // The ASIO key also holds the driver's registration, which only the ASIO
  // steps may take away.
  if (!no_asio_) delete_key_tree(common::asio_driver_key);
  delete_parameter_values(common::control_panel_key);
  delete_key_tree(common::control_panel_key);
  return 0;
}

int installation_engine::remove_oem_infs() {
  // First deletes the package INF's own name from the store, then examines oem0.inf through
  // oem999.inf.
  const fs::path store = ps::inf_store_folder();
  std::error_code ec;
  fs::remove(store / common::inf_file_name, ec);
  loaded_library setupapi("setupapi.dll");
  const auto uninstall = setupapi ? setupapi.function<ps::uninstall_oem_inf_fn>("SetupUninstallOEMInfA") : nullptr;
  for (int n = 0; n < 1000; ++n) {
    const std::string name = "oem" + std::to_string(n) + ".inf";
    const fs::path file = common::build_path(store, name);
    // Only the head of each file is read; missing numbers are skipped, so gaps in the numbering do
    // not end the loop.
    const auto head = read_text(file, oem_inf_head_bytes);
    if (!head) continue;
    const oem_inf_findings findings = scan_oem_inf_head(*head, ids_);
    bool remove = findings.package_inf;
    // A foreign INF that only mentions package IDs is removed only with consent, which is asked
    // only when installing interactively. Once given, agreed_to_remove_ stays true for every later
    // file.
    if (!remove && !uninstall_ && !quiet_ && !findings.hardware_ids.empty()) {
      for (std::size_t i = 0; i < findings.hardware_ids.size() && !agreed_to_remove_; ++i)
        agreed_to_remove_ = show_setup_box(1018, box_icon::question, box_buttons::yes_no) == box_answer::yes;
      remove = agreed_to_remove_;
    }
    if (!remove) continue;
    // The system uninstall is tried when it is available and its result is ignored; the file is
    // then removed directly either way.
    if (uninstall != nullptr) uninstall(name.c_str(), ps::suoi_force_delete, nullptr);
    fs::remove(file, ec);
  }
  return 0;
}

int installation_engine::copy_oem_inf() {
  if (uninstall_) return 0;
  if (ps::setup_copy_oem_inf(package_inf_path(), fs::current_path(), nullptr)) return 0;
  // A failed copy yields 15, and in the quiet sequence this stops the run before the co-installer
  // is registered.
  if (!quiet_) show_setup_box(1012, box_icon::error);
  return 15;
}

namespace {

// The class's list: the texts, nothing when missing or of another type, or
// failed set for any other read error (then nothing is written).
std::optional<std::vector<std::string>> read_coinstaller_list(platform::reg_key key, bool& failed) {
  std::uint32_t type = 0, size = 0;
  const std::uint32_t sized = platform::reg_query_value_a(key, media_class, &type, nullptr, &size);
  if (sized == common::error_file_not_found) return std::nullopt;
  if (sized != error_success) {
    failed = true;
    return std::nullopt;
  }
  if (type != platform::registry::reg_multi_sz) return std::nullopt;
  std::vector<std::string> texts;
  if (platform::reg_query_multi_string(key, media_class, texts) != error_success) {
    failed = true;
    return std::nullopt;
  }
  return texts;
}

}  // namespace

int installation_engine::register_coinstaller() {
  platform::scoped_reg_key key;
  // Creates the key when it is absent, whereas unregistering only opens it; every registry failure
  // here maps to 21.
  if (platform::reg_create_key(platform::hkey_local_machine, ps::co_device_installers_key,
                               platform::registry::key_all_access, key.out()) != error_success)
    return 21;
  bool failed = false;
  const auto current = read_coinstaller_list(key.get(), failed);
  if (failed) return 21;
  const auto list = list_with_coinstaller(current);
  // When the list helper returns nothing, no write is made.
  if (!list) return 0;
  return platform::reg_set_multi_string(key.get(), media_class, *list) == error_success ? 0 : 21;
}

int installation_engine::unregister_coinstaller() {
  platform::scoped_reg_key key;
  if (platform::reg_open_key(platform::hkey_local_machine, ps::co_device_installers_key,
                             platform::registry::key_all_access, key.out()) != error_success)
    return 21;
  bool failed = false;
  const auto current = read_coinstaller_list(key.get(), failed);
  if (failed) return 21;
  // With no list value there is nothing to take out.
  if (!current) return 0;
  const list_change change = list_without_coinstaller(*current);
  // The helper decides whether the list stays as it is, is rewritten, or has its value deleted.
  switch (change.action) {
    case list_change::kind::keep:
      return 0;
    case list_change::kind::write:
      return platform::reg_set_multi_string(key.get(), media_class, change.list) == error_success ? 0 : 21;
    case list_change::kind::remove_value:
      return platform::reg_delete_value(key.get(), media_class) == error_success ? 0 : 21;
  }
  return 0;
}

namespace {

// The scan's result for the user: in the text buffer, or in a box.
void tell_scan_result(std::string* text, const std::string& result, bool failed) {
  if (text != nullptr)
    *text = result;
  else
    platform::user::show_message_box({box_caption, result, failed ? box_icon::error : box_icon::information});
}

// A device list that could not be read, or a scan cut short: the user
// learns that setup failed and what it could not do.
std::string unreadable_device_list_text(bool uninstall) {
  return message_text(1023) + "The system's device list could not be obtained.\n" +
         (uninstall ? "The devices that use the driver could not be removed.\n" : message_text(1004));
}

}  // namespace

int installation_engine::scan_devices(std::string* text) {
  // The shared exit for an unreadable device list or a scan cut short: it reports unless quiet and
  // returns 11.
  const auto unreadable = [&] {
    if (!quiet_) tell_scan_result(text, unreadable_device_list_text(uninstall_), true);
    return 11;
  };
  const user::hdevinfo set = user::setup_di_get_class_devs(nullptr, nullptr, user::digcf_allclasses);
  if (set == user::invalid_handle_value) return unreadable();
  int matched = 0, succeeded = 0, failures = 0, removed = 0;
  bool restart = false, cut_short = false;
  user::sp_devinfo_data device{};
  device.cb_size = sizeof device;
  for (std::uint32_t index = 0; user::setup_di_enum_device_info(set, index, &device); ++index) {
    bool failed = false;
    const auto service = read_property(set, device, spdrp_service, failed);
    const std::string service_name = service ? text_of(*service) : std::string();
    bool marked = common::equals_ignoring_case(service_name, common::driver_service_name);
    if (uninstall_)
      marked |= service_name.empty() || common::equals_ignoring_case(service_name, "61883") ||
                common::equals_ignoring_case(service_name, "Avc");
    // Only a failed hardware ID read ends the scan, so the flag left by the service read is
    // cleared first.
    failed = false;
    const auto ids = read_property(set, device, spdrp_hardwareid, failed);
    if (failed) {
      cut_short = true;
      break;
    }
    if (!ids) continue;
    const std::vector<std::string> device_ids = user::multi_string_texts(*ids);
    // Each package ID is compared, ignoring case, against every ID the device reports, so one
    // device can match several package IDs.
    for (std::size_t p = 0; p < ids_.size(); ++p) {
      bool equal = false;
      for (const std::string& id : device_ids) equal |= common::equals_ignoring_case(id, ids_[p]);
      if (!equal) continue;
      ++matched;
      std::uint32_t status = 0, problem = 0;
      const std::uint32_t node = user::cm_get_devnode_status(&status, &problem, device.dev_inst, 0);
      // Status errors other than a missing devnode skip this ID; a missing devnode counts as a
      // device that is not present.
      if (node != user::cr_success && node != user::cr_no_such_devnode) continue;
      const bool present = node == user::cr_success;
      if (!uninstall_) {
        // Parameters are cleared on every present matching device, but the driver update runs at
        // most once per package ID.
        if (!present) continue;
        delete_device_parameters(set, device);
        if (updated_[p]) continue;
        bool needs_restart = false;
        // A failure leaves updated_ false, so the next matching device with the same ID tries
        // again.
        if (update_device_driver(ids_[p], needs_restart) == 0) {
          updated_[p] = true;
          ++succeeded;
          restart |= needs_restart;
        } else {
          ++failures;
        }
      } else if (marked) {
        delete_device_parameters(set, device);
        if (user::setup_di_remove_device(set, &device)) ++removed;
        break;  // the device is gone
      }
    }
  }
  user::setup_di_destroy_device_info_list(set);
  scan_failures_ = failures > 0;
  if (cut_short) return unreadable();

  if (!quiet_) {
    // For example, two successes and one failure give the failed heading with the installed line,
    // while no match at all gives the completed heading with the not-found line.
    std::string result = message_text(failures > 0 ? 1023 : 1015);
    result += message_text(succeeded > 0 ? 1005 : removed > 0 ? 1020 : failures > 0 ? 1004 : 1017);
    if (restart) result += message_text(1007);
    tell_scan_result(text, result, failures > 0);
  }
  if (uninstall_) return 0;
  // Returns 13 when no device matched and 14 when devices matched but none was updated; 1 asks for
  // a restart.
  if (succeeded == 0) return matched > 0 ? 14 : 13;
  return restart ? 1 : 0;
}

// Returns 12 without the library, 11 without its entry point and 0 on success; otherwise it
// returns the last error, with zero turned into a generic failure.
int installation_engine::update_device_driver(const std::string& hardware_id, bool& restart) {
  loaded_library newdev("newdev.dll");
  if (!newdev) return 12;
  const auto update = newdev.function<ps::update_driver_fn>("UpdateDriverForPlugAndPlayDevicesA");
  if (update == nullptr) return 11;
  const std::string inf = package_inf_path().string();
  bool needs_restart = false;
  if (update(nullptr, hardware_id.c_str(), inf.c_str(), ps::install_flag_force, &needs_restart)) {
    restart = needs_restart;
    return 0;
  }
  const std::uint32_t error = user::get_last_error();
  // A no-more-items answer counts as success, and under Windows 2000 it also asks for a restart.
  if (error == common::error_no_more_items) {
    if (windows_2000_) restart = true;
    return 0;
  }
  return static_cast<int>(error == 0 ? common::error_gen_failure : error);
}

// Polls up to max_pending_polls times, one second apart. A missing function or any answer other
// than a timeout returns 0 at once. After a round runs out, interactive runs ask whether to keep
// waiting and return 19 on cancel; quiet runs return 0.
int installation_engine::wait_pending_installs() {
  for (;;) {
    for (int attempt = 0; attempt < max_pending_polls; ++attempt) {
      loaded_library setupapi("setupapi.dll");
      const auto wait =
          setupapi ? setupapi.function<ps::wait_no_pending_installs_fn>("CMP_WaitNoPendingInstallEvents") : nullptr;
      if (wait == nullptr || wait(0) != ps::wait_timeout) return 0;
      sleep_(1000);
    }
    if (quiet_) return 0;
    if (show_setup_box(1014, box_icon::warning, box_buttons::ok_cancel) == box_answer::cancel) return 19;
  }
}

bool installation_engine::run_registration(bool unregister) {
  // Both the tool and the library are resolved in the machine's system folder.
  const fs::path tool = platform::system_folder() / common::linux_file_name("regsvr32.exe");
  const fs::path library = platform::system_folder() / common::linux_file_name(common::asio_file_name);
  std::vector<std::string> arguments;
  if (unregister) arguments.push_back("/u");
  arguments.push_back("/s");
  arguments.push_back(library.string());
  const int code = platform::user::run_program_and_wait(tool, arguments);
  if (code == 0) return true;
  std::fprintf(stderr, "setup: %s of the ASIO driver failed (regsvr32 answered %d)\n",
               unregister ? "unregistration" : "registration", code);
  return false;
}

bool installation_engine::register_asio_driver() { return run_registration(false); }
bool installation_engine::unregister_asio_driver() { return run_registration(true); }

int installation_engine::delete_installed_files() {
  const fs::path system = platform::system_folder();
  const char* files[] = {common::kernel_driver_file_name,  common::asio_file_name,
                         common::applet_file_name,         common::api_library_file_name,
                         common::control_panel_file_name, common::coinstaller_file_name};
  std::error_code ec;
  for (std::size_t i = 0; i < std::size(files); ++i)
    fs::remove(common::build_path(system, std::string(i == 0 ? "drivers\\" : "") + common::linux_file_name(files[i])),
               ec);
  return 0;
}

}  // namespace guisetup
