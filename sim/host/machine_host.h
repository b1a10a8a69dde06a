#pragma once
// The kernel side of one machine in a program of its own: the Plug and Play
// manager with the package's driver loaded from the machine's drivers
// folder, the USB bus in real time with its hub, the simulated interfaces
// attached to it, and the socket through which the machine's other programs
// reach it. Its interface changes become device-change notices to the
// windows of every program on the machine. Stopping it removes every device
// as a surprise removal and ends every client's connection, so their calls
// fail instead of hanging.
//
// Threads: control commands come from any client's worker; the host's lock
// serialises them and is never held while a client waits on the machine
// for something else. The bus runs its own frame thread, and the floor its
// own bare thread beside it.

#include "common/product_identity.h"
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ks/pnp_manager.h"
#include "platform/usb/usb_bus.h"
#include "sim/host/bus_floor.h"
#include "sim/host/host_lock.h"
#include "sim/host/host_options.h"
#include "sim/host/port_server.h"
#include "sim/simulated_interface.h"
#include "sim/usb_pnp_bridge.h"

namespace sim::host {

inline constexpr const char* driver_service = common::driver_service_name;
inline constexpr const char* driver_file = "ylm9p3au.so";

class machine_host {
 public:
  // Takes the root's host lock, loads the driver and listens on the root's
  // socket. Nothing, and why, when a step fails. The root must be the set-up
  // machine the process's environment names (platform::require_machine).
  static std::unique_ptr<machine_host> start(const std::filesystem::path& root, std::string& error);
  ~machine_host();
  machine_host(const machine_host&) = delete;
  machine_host& operator=(const machine_host&) = delete;

  // Surprise removal of every device, then every connection ends.
  void stop();

  // Attaches an interface and answers once Plug and Play has started it
  // (an interface that failed its start is plugged again, twice at most):
  // a status and the answer's text ("attached <n> <instance id>").
  std::pair<std::uint32_t, std::string> attach(const attach_spec& spec);
  std::pair<std::uint32_t, std::string> run_command(const std::string& command);

  port_server& server() { return *server_; }
  // The floor beside the bus's frame thread, running while the host does.
  const bus_floor& floor() const { return floor_; }

 private:
  struct attached {
    std::uint32_t number = 0;
    std::shared_ptr<simulated_interface> model;
    std::shared_ptr<platform::usb::usb_bus_device> port;
    std::string instance;
  };

  machine_host(host_lock lock, const std::filesystem::path& root);
  attached* find(std::uint32_t number);
  std::pair<std::uint32_t, std::string> attach_locked(const attach_spec& spec);
  std::pair<std::uint32_t, std::string> run_script_locked(attached& device, const std::string& path);

  host_lock lock_;
  const std::filesystem::path root_;
  std::unique_ptr<ks::pnp_manager> pnp_;
  std::unique_ptr<platform::usb::usb_bus> bus_;
  std::unique_ptr<usb_pnp_bridge> bridge_;
  std::unique_ptr<port_server> server_;
  bus_floor floor_;
  std::mutex mutex_;
  std::vector<attached> devices_;
  std::uint32_t next_number_ = 1;
  bool stopped_ = false;
};

}  // namespace sim::host
