#pragma once
// The machine that ksplay hosts in its own process, in real time: the Plug
// and Play manager with its worker thread, the driver's module loaded from
// its file, a USB bus with its frame thread and the hub bridge, and one
// simulated M9v whose outputs are looped back to its inputs. The device's
// parameters are stored before it is plugged, so that it starts with them.
// Threads: built and torn down on one thread; the bus, the manager and the
// kernel's workers run their own.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ks/pnp_manager.h"
#include "platform/usb/usb_bus.h"
#include "sim/simulated_interface.h"
#include "sim/usb_pnp_bridge.h"

namespace ksplay {

class loopback_machine {
 public:
  loopback_machine();
  ~loopback_machine();
  loopback_machine(const loopback_machine&) = delete;
  loopback_machine& operator=(const loopback_machine&) = delete;

  // Loads the driver from `module`; an empty answer, or what failed.
  std::string load_driver(const std::filesystem::path& module);
  // Stores the parameters, plugs the interface and waits for Plug and Play
  // to start it; an empty answer, or what failed.
  std::string plug(const std::vector<std::pair<std::string, std::uint32_t>>& parameters);
  // Sets one of the interface's monitor controls (0 mode index, 1 routing,
  // 2 level) as its user would; the interface reports the change.
  void set_control(std::uint8_t which, std::uint8_t value);
  sim::device_controls controls() const { return interface_ ? interface_->controls() : sim::device_controls{}; }
  // Waits (in real time, at most timeout_ms) until the interface has
  // received `count` system-exclusive messages; answers those it has.
  std::vector<std::vector<std::uint8_t>> wait_for_sysex(std::size_t count, std::uint32_t timeout_ms);

 private:
  std::unique_ptr<ks::pnp_manager> pnp_;
  std::unique_ptr<platform::usb::usb_bus> bus_;
  std::unique_ptr<sim::usb_pnp_bridge> bridge_;
  sim::interface_options options_;
  std::shared_ptr<sim::simulated_interface> interface_;
  std::shared_ptr<platform::usb::usb_bus_device> port_;
};

}  // namespace ksplay
