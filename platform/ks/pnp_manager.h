#pragma once
// The machine's Plug and Play manager, and the face of the machine's kernel
// side that programs and tests call: it drives devices through the Plug and
// Play and power entries in the orders Windows uses, and hands the rest to
// its parts (driver_loader, device_tree, interface_registry, io_manager).
// It is the process's device port.
//
// Threads and locks: Plug and Play and power operations run one at a time,
// as Windows processes one device action at a time: an operation claims
// the manager and others wait for the claim, but no lock is held while a
// driver's entry runs. The Remove that a surprise-removed device's last
// closed file makes due is run at once when no operation is under way, else
// by the operation under way as it ends, so a close (even one made inside
// the driver's entry) never waits for an operation. A driver's entry
// routine, device and interface queries, interface changes from inside a
// driver's start, and every I/O call run without a claim. The parts' own
// locks are leaves.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ks/ks.h"
#include "platform/ks/ks_worker.h"
#include "platform/user/device_port.h"

namespace ks {

class device_object;
class device_tree;
class driver_loader;
class factory_object;
class interface_registry;
class io_manager;

// What a bus reports for a device it plugs.
struct device_description {
  std::string instance_id;  // e.g. "USB\VID_0582&PID_0001\5&1&0&1"
  std::vector<std::string> hardware_ids;
  std::vector<std::string> compatible_ids;
  std::string service;  // the driver that the machine's INF store chose
  std::string device_description;
  std::string manufacturer;
  std::string location;
  void* physical_device = nullptr;  // the bus's object, handed to the driver
  // Not power-pageable devices get set-power calls at raised level.
  bool power_pageable = true;
};

// Device registry property codes that enumeration reports.
inline constexpr std::uint32_t spdrp_devicedesc = 0x00;
inline constexpr std::uint32_t spdrp_hardwareid = 0x01;
inline constexpr std::uint32_t spdrp_compatibleids = 0x02;
inline constexpr std::uint32_t spdrp_service = 0x04;
inline constexpr std::uint32_t spdrp_mfg = 0x0B;
inline constexpr std::uint32_t spdrp_friendlyname = 0x0C;
inline constexpr std::uint32_t spdrp_location_information = 0x0D;

enum class pnp_event {
  add, start, post_start, query_stop, cancel_stop, stop, query_remove, cancel_remove, remove,
  query_capabilities, surprise_removal, query_power, set_power
};
const char* pnp_event_name(pnp_event event);

class pnp_manager : public user::device_port {
 public:
  // One manager per machine host process; it installs itself as the
  // process's device port and as the machine the class layer serves.
  explicit pnp_manager(ks_worker::mode worker_mode = ks_worker::mode::pump);
  ~pnp_manager() override;
  pnp_manager(const pnp_manager&) = delete;
  pnp_manager& operator=(const pnp_manager&) = delete;

  static pnp_manager* current();
  ks_worker& worker() { return *worker_; }
  // Runs queued deferred work (pump mode) or waits for it (threaded mode),
  // together with the kernel's deferred calls and work items when those run
  // in pump mode, until nothing is left.
  std::size_t run_pending();

  // ---- Drivers
  static std::string service_key_path(std::string_view service);
  nt_status load_driver(std::string_view service, ks_driver_entry entry);
  // Loads a driver library and calls its exported "driver_entry".
  nt_status load_driver_library(std::string_view service, const std::filesystem::path& file);
  // Refused with status_device_busy while the driver has devices.
  nt_status unload_driver(std::string_view service);
  ks_driver_object* driver(std::string_view service);

  // ---- Plug and Play
  // Add, Start, PostStart, then the capabilities query. A device whose add
  // or start fails stays in the tree, not started. A device whose service
  // has no driver loaded or installed (its key's ImagePath) stays a present
  // node without a driver until install_driver binds one.
  nt_status plug(const device_description& description);
  // Surprise removal: the device's interfaces go away at once; Remove
  // follows when the last handle on the device is closed.
  nt_status surprise_remove(std::string_view instance_id);
  // Orderly removal: query remove, then remove or cancel remove. Open
  // handles veto it (status_device_busy), as an application that keeps its
  // handle does.
  nt_status remove(std::string_view instance_id);
  // Resource rebalance: query stop, stop, start, post-start (or cancel stop).
  nt_status rebalance(std::string_view instance_id);
  // System sleep: query power on every started device, then set power D3;
  // wake: set power D0.
  nt_status sleep();
  nt_status wake();
  // One device's power change without the query (as an idle policy would).
  void set_device_power(std::string_view instance_id, device_power_state state);

  bool device_started(std::string_view instance_id);
  // Present, with no installed driver serving it yet.
  bool device_waiting_for_driver(std::string_view instance_id);
  bool device_present(std::string_view instance_id);
  ks_device* device(std::string_view instance_id);
  // Every Plug and Play entry called so far, per device, in order.
  std::vector<pnp_event> events(std::string_view instance_id);
  std::vector<device_power_state> reported_power_states(std::string_view instance_id);
  std::size_t open_file_count();

  // ---- The device port (user mode's side of the I/O path)
  std::vector<user::device_record> devices() override;
  std::uint32_t open(std::uint32_t process_id, const std::string& path, user::kernel_file* file) override;
  std::uint32_t open_pin(std::uint32_t process_id, user::kernel_file filter, const std::vector<std::uint8_t>& create,
                         user::kernel_file* pin) override;
  std::uint32_t io_control(user::kernel_file file, std::uint32_t code, const std::vector<std::uint8_t>& input,
                           std::vector<std::uint8_t>& output, std::uint32_t* information) override;
  std::uint32_t submit_frame(user::kernel_file pin, std::uint32_t code, const std::vector<std::uint8_t>& header,
                             const std::vector<std::uint8_t>& data, std::uint64_t* token) override;
  std::uint32_t collect_frame(user::kernel_file pin, std::uint64_t token, std::vector<std::uint8_t>& header,
                              std::vector<std::uint8_t>& data) override;
  std::uint32_t close(user::kernel_file file) override;
  std::uint32_t uninstall_device(const std::string& instance_id) override;
  std::uint32_t install_driver(const std::string& instance_id, const std::string& service) override;
  void close_process(std::uint32_t process_id) override;
  std::uint64_t watch_interfaces(user::interface_watcher watcher) override;
  void unwatch_interfaces(std::uint64_t id) override;

  // ---- Used by the class layer
  void record_event(device_object* device, pnp_event event);
  void record_power_report(device_object* device, device_power_state state);
  std::string register_interface(device_object* device, const std::shared_ptr<factory_object>& factory,
                                 const guid& category, std::string_view reference);
  void set_interface_state(const std::string& path, bool enabled);
  std::string interface_key(const std::string& path);
  void device_files_closed(device_object* device);

 private:
  // One Plug and Play operation's claim, for its scope.
  class action_claim {
   public:
    explicit action_claim(pnp_manager& manager) : manager_(manager) { manager_.begin_action(); }
    ~action_claim() { manager_.end_action(); }
    action_claim(const action_claim&) = delete;
    action_claim& operator=(const action_claim&) = delete;

   private:
    pnp_manager& manager_;
  };
  void begin_action();
  // Runs the removals that came due during the operation, then frees the claim.
  void end_action();
  // Remove of a surprise-removed device whose files are all closed (once).
  void remove_after_last_close(const std::shared_ptr<device_object>& device);
  nt_status remove_locked(const std::shared_ptr<device_object>& device);
  nt_status start_device(const std::shared_ptr<device_object>& device, bool first);
  // The loaded driver of a service, else the one its key names as installed.
  ks_driver_object* installed_driver(std::string_view service);
  nt_status add_and_start(const std::shared_ptr<device_object>& device, ks_driver_object* driver);
  void finish_removal(const std::shared_ptr<device_object>& device);
  void set_power(const std::shared_ptr<device_object>& device, device_power_state state);

  // The interface changes of a device start under way on this thread:
  // watchers hear of interfaces a device enables while it starts only once
  // it started (and never when the start fails), as Windows tells of them,
  // so that a program never finds an interface it was told of unopenable.
  static thread_local std::vector<user::interface_change>* held_interface_changes;

  std::unique_ptr<ks_worker> worker_;
  std::mutex action_mutex_;  // guards the claim; never held across a driver's entry
  std::condition_variable action_free_;
  bool acting_ = false;
  std::vector<std::shared_ptr<device_object>> removals_due_;
  std::unique_ptr<driver_loader> drivers_;
  std::unique_ptr<device_tree> tree_;
  std::unique_ptr<interface_registry> interfaces_;
  std::unique_ptr<io_manager> io_;
};

}  // namespace ks
