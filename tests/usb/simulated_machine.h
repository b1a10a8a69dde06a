#pragma once
// The simulated machine that the driver runs on end to end: the Plug and
// Play manager, a USB bus on the driver clock with the hub bridge, and a
// simulated interface plugged in and started by Plug and Play. How the
// driver gets loaded is the derived fixture's choice (its static code, or
// its module from a file); this part never touches the driver's code, so a
// program that loads the module holds one copy of it.
//
// Two modes: virtual time (default; the test's waits step the clock by
// 1 ms and pump the deferred work, single-threaded), or scaled time with
// the kernel's worker threads, the manager's worker thread and the bus's
// frame thread (threaded tests, run under ThreadSanitizer too). Scaled
// time runs at a quarter of real time, so that a loaded machine under
// ThreadSanitizer still meets the device's start 100 frames ahead. Every output
// packet the interface receives is recorded with its bus frame.

#include "common/product_identity.h"
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ks/pnp_manager.h"
#include "platform/usb/usb_bus.h"
#include "sim/simulated_interface.h"
#include "sim/usb_pnp_bridge.h"
#include "tests/support/kernel_fixture.h"

namespace usb_test {

inline constexpr const char* driver_service = common::driver_service_name;

class SimulatedMachineTest : public yelt::test::MachineTest {
 protected:
  explicit SimulatedMachineTest(bool threaded = false);
  ~SimulatedMachineTest() override;
  void SetUp() override;
  void TearDown() override;
  // Loads the driver into `machine` as driver_service.
  virtual void load_driver() = 0;

  // Stores a device parameter in the registry of the interface that the
  // next plug() brings (the device reads them when Plug and Play starts it).
  void preset_parameter(const char* name, std::uint32_t value);
  // Attaches an interface; the bridge plugs it and Plug and Play starts it.
  void plug(const sim::interface_options& options = {});
  // plug() and asserts that the device started. In real time a start can
  // miss its first bus frame (scheduled 100 frames ahead) when the machine
  // is heavily loaded, and the device then fails its start: such a start is
  // tried again, twice at most.
  void plug_started(const sim::interface_options& options = {});
  // A loopback run: "disable_rukrnlap" 1 (the in-driver client leaves the
  // captured input alone), the interface plugged and started, its outputs
  // looped back to its inputs.
  void plug_looped(const sim::interface_options& options = {});
  // Detaches it: a surprise removal.
  void unplug();
  // The first device interface path of a category whose reference is `name`.
  std::string filter_path(const char* name) const;
  // Lets time pass: virtual milliseconds stepped, or scaled ones slept.
  void run_ms(std::uint32_t ms);

  // Length and bus frame of every output packet the interface received
  // since the plug or the last clear.
  std::vector<std::uint32_t> output_packets() const;
  std::vector<std::uint32_t> output_frames() const;
  void clear_output_packets();

  bool threaded() const { return threaded_; }

  std::unique_ptr<ks::pnp_manager> machine;
  std::unique_ptr<platform::usb::usb_bus> bus;
  std::unique_ptr<sim::usb_pnp_bridge> bridge;
  std::shared_ptr<sim::simulated_interface> interface;
  std::shared_ptr<platform::usb::usb_bus_device> port;
  std::string instance;
  yelt::test::ScopedViolationRecorder violations;

 private:
  // Stores the preset parameters under the device's instance id, where the
  // driver reads them when it starts.
  void store_presets(const std::string& instance_id);
  // A new interface with its packet recorder, which is what the bus gets.
  std::shared_ptr<platform::usb::usb_device_model> fresh_interface(const sim::interface_options& options);

  bool threaded_;
  std::optional<yelt::test::ScopedVirtualClock> clock_;
  std::optional<yelt::test::ScopedScaledClock> scaled_clock_;
  std::optional<yelt::test::ScopedPumpMode> pump_mode_;
  std::optional<yelt::test::ScopedWaitingStep> stepping_;
  std::shared_ptr<struct packet_recorder> recorder_;
  std::vector<std::pair<std::string, std::uint32_t>> presets_;
};

}  // namespace usb_test
