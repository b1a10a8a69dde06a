/*
 * Runs one setup session. It prepares the machine and takes a named mutex so that only one setup
 * runs at a time. It then checks the OS and DirectSound and loads the hardware IDs. After that it
 * hands the engine to the quiet sequence or to the wizard callback, and finally starts any
 * follow-up program unless the quiet run stopped at the INF copy.
 */
#include "guisetup/setup_program.h"

#include <cstdio>
#include <string>
#include <system_error>

#include "common/product_identity.h"
#include "guisetup/setup_messages.h"
#include "platform/core/machine_root.h"
#include "platform/core/process.h"
#include "platform/objects/objects.h"
#include "platform/setup/machine_preparation.h"
#include "platform/user/program_start.h"

namespace guisetup {
namespace {

using platform::user::box_icon;

// Started as a process of its own, not waited for.
void open_run_program(const command_options& options) {
  if (options.run_program.empty()) return;
  if (!platform::user::start_program(options.run_program, options.run_arguments))
    std::fprintf(stderr, "setup: cannot start %s\n", options.run_program.c_str());
}

}  // namespace

int run_quiet(installation_engine& engine, const command_options& options, bool& stopped_at_inf) {
  stopped_at_inf = false;
  // In co-installer mode the registry, INF and co-installer steps are skipped, and only the device
  // scan and the later steps run.
  if (!options.coinstaller) {
    engine.clean_registry();
    engine.remove_oem_infs();
    if (!options.uninstall) {
      if (const int code = engine.copy_oem_inf(); code != 0) {
        stopped_at_inf = true;
        return code;
      }
      engine.register_coinstaller();
    }
    engine.wait_pending_installs();
  }
  const int scan = engine.scan_devices(nullptr);
  engine.wait_pending_installs();
  if (!options.no_asio) {
    if (options.uninstall)
      engine.unregister_asio_driver();
    else
      engine.register_asio_driver();
  }
  if (options.uninstall) {
    engine.unregister_coinstaller();
    engine.delete_installed_files();
    return 0;
  }
  // An install that could not read the device list, or whose every update
  // failed, says so; none found or none present yet is the normal case.
  if (scan == 11) return 11;
  // A 14 is reported only when an update actually failed, not when every matching device was
  // absent or already updated.
  if (scan == 14 && engine.scan_had_failures()) return 14;
  return 0;
}

int run_setup(const command_options& options, const std::filesystem::path& program_folder, const wizard_run& wizard) {
  std::string why;
  if (!platform::setup::prepare_machine(platform::machine_root(), why)) {
    std::fprintf(stderr, "setup: %s\n", why.c_str());
    return 15;
  }
  const bool silent = options.quiet || options.coinstaller;
  platform::handle mutex = 0;
  bool existed = false;
  const std::string mutex_name = std::string(common::client_id_string) + " setup mutex";
  // A nonzero result or an existing mutex both count as another setup running, and any handle
  // obtained is closed before returning 22.
  if (platform::objects::create_mutex(mutex_name, true, mutex, &existed) != 0 || existed) {
    if (!silent) show_setup_box(1024);
    if (mutex != 0) platform::close_handle(mutex);
    return 22;
  }
  // Releases the mutex on every later return path, so the lock lasts the whole session.
  struct closer {
    platform::handle h;
    ~closer() { platform::close_handle(h); }
  } hold{mutex};

  installation_engine engine(options.quiet, options.uninstall, options.no_asio);
  std::error_code ec;
  // A failed directory change is ignored, and the engine then looks for its INF in whatever
  // directory is current.
  std::filesystem::current_path(program_folder, ec);
  if (engine.check_os_version() != 0) {
    if (!options.quiet) show_setup_box(1009);
    return 9;
  }
  if (const int code = engine.check_directsound(); code != 0) {
    // Shown even when quiet; code 18 maps to the engine-initialization text and any other code to
    // the DirectX-version text.
    show_setup_box(code == 18 ? 1000 : 1001);
    return code;
  }
  const std::string* id = options.hardware_id ? &*options.hardware_id : nullptr;
  if (engine.read_hardware_ids(id) != 0) {
    show_setup_box(1010);
    return 8;
  }
  int code = 0;
  bool stopped_at_inf = false;
  if (options.quiet)
    code = run_quiet(engine, options, stopped_at_inf);
  else
    code = wizard ? wizard(engine, options) : 0;
  if (!stopped_at_inf) open_run_program(options);
  return code;
}

}  // namespace guisetup
