/*
 * Hosts the simulated machine in process and answers the interface side from it. The constructor
 * makes the bridge observe the bus and starts the bus's frame thread. Each plug attaches a new
 * looped-back simulated interface, keeping it in interface_ and its bus port in port_. run_script,
 * received_packets and report answer only from interface_, so before any plug they give an error
 * or nothing.
 */
#include "common/product_identity.h"
#include "tools/ksplay/loopback_machine.h"

#include "platform/core/clock.h"
#include "sim/host/script_text.h"

namespace ksplay {

namespace {
constexpr const char* service = common::driver_service_name;
}  // namespace

loopback_machine::loopback_machine()
    : pnp_(std::make_unique<ks::pnp_manager>(ks::ks_worker::mode::threaded)),
      bus_(std::make_unique<platform::usb::usb_bus>(platform::the_clock())),
      bridge_(std::make_unique<sim::usb_pnp_bridge>(*pnp_, service)) {
  // The bridge observes the bus before the frame thread starts, so it sees every attach that
  // follows.
  bus_->set_observer(bridge_.get());
  bus_->start_frame_thread();
}

loopback_machine::~loopback_machine() {
  // Detaches while the frame thread still runs, and clears the observer only after the thread has
  // stopped. The manager is reset here, before the bridge that was built on it is destroyed.
  if (port_) bus_->detach(port_);
  bus_->stop_frame_thread();
  bus_->set_observer(nullptr);
  pnp_.reset();
}

std::string loopback_machine::load_driver(const std::filesystem::path& module) {
  const common::nt_status status = pnp_->load_driver_library(service, module);
  if (status == common::status_success) return {};
  char text[96];
  std::snprintf(text, sizeof text, "the driver did not load (status 0x%08X)", status);
  return text;
}

std::string loopback_machine::plug(const std::vector<std::pair<std::string, std::uint32_t>>& parameters) {
  // Plugging again first detaches the interface already plugged.
  if (port_) bus_->detach(port_);
  std::string stored;
  port_ = bridge_->attach_started(
      *bus_,
      [this] {
        // The factory makes a fresh interface for each start attempt, and interface_ keeps the
        // latest one.
        interface_ = std::make_shared<sim::simulated_interface>(options_);
        interface_->set_loopback(true);
        return interface_;
      },
      sim::usb_pnp_bridge::start_attempts,
      [&](const std::string& instance) { stored = sim::store_device_parameters(instance, parameters); });
  // A failure to store the parameters is reported before a missing port.
  if (!stored.empty()) return stored;
  if (!port_) return "Plug and Play did not start the interface";
  return {};
}

std::string loopback_machine::run_script(const std::string& text) {
  if (!interface_) return "no interface is plugged";
  std::string error;
  auto steps = sim::host::parse_script(text, error);
  if (!steps) return "the script: " + error;
  interface_->run_script(std::move(*steps));
  return {};
}

std::optional<std::vector<std::uint8_t>> loopback_machine::received_packets() {
  if (!interface_) return std::nullopt;
  return interface_->received_midi_packets();
}

std::optional<interface_report> loopback_machine::report() {
  if (!interface_) return std::nullopt;
  const sim::device_controls controls = interface_->controls();
  return interface_report{controls.monitor_mode_index, controls.monitor_routing, controls.monitor_level,
                          interface_->host().foot_switch_leds[0]};
}

}  // namespace ksplay
