#pragma once
// The machine that ksplay hosts in its own process, in real time: the Plug
// and Play manager with its worker thread, the driver's module loaded from
// its file, a USB bus with its frame thread and the hub bridge, and one
// simulated M9v whose outputs are looped back to its inputs. The device's
// parameters are stored before it is plugged, so that it starts with them.
// It is also the interface side in process: scripts and reads go straight
// to the simulated interface.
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
#include "tools/ksplay/interface_side.h"

namespace ksplay {

class loopback_machine final : public interface_side {
 public:
  loopback_machine();
  ~loopback_machine() override;
  loopback_machine(const loopback_machine&) = delete;
  loopback_machine& operator=(const loopback_machine&) = delete;

  // Loads the driver from `module`; an empty answer, or what failed.
  std::string load_driver(const std::filesystem::path& module);
  // Stores the parameters, plugs the interface and waits for Plug and Play
  // to start it (plugging it again when a start fails, twice at most); an
  // empty answer, or what failed.
  std::string plug(const std::vector<std::pair<std::string, std::uint32_t>>& parameters);

  std::string run_script(const std::string& text) override;
  std::optional<std::vector<std::uint8_t>> received_packets() override;
  std::optional<interface_report> report() override;

 private:
  std::unique_ptr<ks::pnp_manager> pnp_;
  std::unique_ptr<platform::usb::usb_bus> bus_;
  std::unique_ptr<sim::usb_pnp_bridge> bridge_;
  sim::interface_options options_;
  std::shared_ptr<sim::simulated_interface> interface_;
  std::shared_ptr<platform::usb::usb_bus_device> port_;
};

}  // namespace ksplay
