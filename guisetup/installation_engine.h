#pragma once
// The installation engine: the steps the setup program runs in its wizard
// and quietly, each answering the setup program's exit codes. It works with
// the machine's installation services and registry, with file names, keys
// and identity texts from the product identity table. Message boxes go
// through show_setup_box unless the engine is quiet. One engine per process,
// used from one thread; the INF and its files lie in the current directory
// (the program's folder).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace guisetup {

inline constexpr int max_pending_polls = 11;

class installation_engine {
 public:
  installation_engine(bool quiet, bool uninstall, bool no_asio);

  int check_os_version();
  int check_directsound();
  // 0, or -1 when no ID was found. use_id: "/id:" replaces the INF's list.
  int read_hardware_ids(const std::string* use_id = nullptr);
  int clean_registry();
  int remove_oem_infs();
  int copy_oem_inf();
  int register_coinstaller();
  int unregister_coinstaller();
  // text: receives the result message; null shows it in a box (not when quiet).
  int scan_devices(std::string* text);
  int update_device_driver(const std::string& hardware_id, bool& restart);
  int wait_pending_installs();
  // True when the registration tool answered success; a failure is written
  // to standard error.
  bool register_asio_driver();
  bool unregister_asio_driver();
  int delete_installed_files();

  const std::vector<std::string>& hardware_ids() const { return ids_; }
  bool windows_2000() const { return windows_2000_; }
  // The last scan tried an update that failed.
  bool scan_had_failures() const { return scan_failures_; }
  // Waits between pending polls (tests step it).
  void set_sleeper(std::function<void(int milliseconds)> sleeper) { sleep_ = std::move(sleeper); }

 private:
  bool run_registration(bool unregister);

  bool quiet_;
  bool uninstall_;
  bool no_asio_;
  bool windows_2000_ = false;
  bool agreed_to_remove_ = false;
  bool scan_failures_ = false;
  std::vector<std::string> ids_;
  std::vector<bool> updated_;
  std::function<void(int)> sleep_;
};

}  // namespace guisetup
