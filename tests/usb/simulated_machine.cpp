/*
 * Provides a test fixture that sets up a simulated Plug and Play manager, loads the driver, and
 * connects a simulated USB bus to it through a bridge that observes the bus. In threaded mode the
 * bus runs its own frame thread on a clock scaled by 0.25. Otherwise a virtual clock, pump mode
 * and stepping are installed, and run_ms advances time by stepping. Each plugged interface is
 * wrapped in packet_recorder, which forwards all traffic and, under a mutex, logs the length and
 * frame of each isochronous output packet for the output accessors. Presets queued before plugging
 * are stored under the new instance id.
 */
#include "tests/usb/simulated_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/core/clock.h"
#include "platform/ks/ks_guid.h"
#include "platform/user/ks_client.h"

namespace usb_test {

namespace pu = platform::usb;

// Passes everything to the interface and keeps the length and frame of
// each output packet.
struct packet_recorder final : pu::usb_device_model {
  explicit packet_recorder(std::shared_ptr<sim::simulated_interface> inner) : device(std::move(inner)) {}
  bool get_descriptor(uint8_t type, uint8_t index, uint16_t language, std::vector<uint8_t>& out) override {
    return device->get_descriptor(type, index, language, out);
  }
  uint32_t control_request(const pu::usb_setup_packet& setup, uint8_t* data, uint32_t& transferred) override {
    return device->control_request(setup, data, transferred);
  }
  void set_configuration(uint8_t value) override { device->set_configuration(value); }
  void set_interface(uint8_t number, uint8_t alternate) override { device->set_interface(number, alternate); }
  void start_of_frame(uint32_t frame) override { device->start_of_frame(frame); }
  // Only the recording happens under the lock; the call into the interface comes after the lock is
  // released.
  void isoch_out(uint8_t endpoint, uint32_t frame, const uint8_t* data, uint32_t length) override {
    {
      std::lock_guard lock(mutex);
      lengths.push_back(length);
      frames.push_back(frame);
    }
    device->isoch_out(endpoint, frame, data, length);
  }
  uint32_t isoch_in(uint8_t endpoint, uint32_t frame, uint8_t* data, uint32_t room) override {
    return device->isoch_in(endpoint, frame, data, room);
  }
  uint32_t bulk_out(uint8_t endpoint, const uint8_t* data, uint32_t length) override {
    return device->bulk_out(endpoint, data, length);
  }
  uint32_t bulk_in(uint8_t endpoint, uint8_t* data, uint32_t room, uint32_t& transferred) override {
    return device->bulk_in(endpoint, data, room, transferred);
  }
  void clear_halt(uint8_t endpoint) override { device->clear_halt(endpoint); }

  std::shared_ptr<sim::simulated_interface> device;
  mutable std::mutex mutex;
  std::vector<uint32_t> lengths, frames;
};


// Threaded runs need only the scaled clock. The other path installs clock, pump mode and stepping
// together, and the destructor removes them in reverse order.
SimulatedMachineTest::SimulatedMachineTest(bool threaded) : threaded_(threaded) {
  if (threaded_) {
    scaled_clock_.emplace(0.25);
    return;
  }
  clock_.emplace();
  pump_mode_.emplace();
  stepping_.emplace();
}

SimulatedMachineTest::~SimulatedMachineTest() {
  stepping_.reset();
  pump_mode_.reset();
  clock_.reset();
  scaled_clock_.reset();
}

void SimulatedMachineTest::SetUp() {
  machine = std::make_unique<ks::pnp_manager>(threaded_ ? ks::ks_worker::mode::threaded : ks::ks_worker::mode::pump);
  load_driver();
  // load_driver can fail fatally, and in that case the bus and bridge are not built.
  if (HasFatalFailure()) return;
  bus = std::make_unique<pu::usb_bus>(platform::the_clock(), 2000);
  bridge = std::make_unique<sim::usb_pnp_bridge>(*machine, driver_service);
  bus->set_observer(bridge.get());
  if (threaded_) bus->start_frame_thread();
}

// The port is detached first, while the bus and bridge still exist, and the frame thread is
// stopped before the observer is cleared.
void SimulatedMachineTest::TearDown() {
  unplug();
  if (bus) {
    bus->stop_frame_thread();
    bus->set_observer(nullptr);
  }
  machine.reset();
  bridge.reset();
  bus.reset();
  // Any kernel rule violation recorded during the test fails it here.
  EXPECT_TRUE(violations.take().empty()) << "kernel rules were broken";
}

void SimulatedMachineTest::preset_parameter(const char* name, std::uint32_t value) {
  presets_.emplace_back(name, value);
}

void SimulatedMachineTest::store_presets(const std::string& instance_id) {
  if (!presets_.empty()) {
    // An empty string from store_device_parameters counts as success.
    EXPECT_EQ(sim::store_device_parameters(instance_id, presets_), "");
  }
}

// The caller gets the recorder rather than the interface, so every transfer passes through it. The
// interface member keeps the raw object for direct control such as loopback.
std::shared_ptr<platform::usb::usb_device_model> SimulatedMachineTest::fresh_interface(
    const sim::interface_options& options) {
  interface = std::make_shared<sim::simulated_interface>(options);
  recorder_ = std::make_shared<packet_recorder>(interface);
  return recorder_;
}

void SimulatedMachineTest::plug(const sim::interface_options& options) {
  // The callback stores the presets once the bridge knows the instance id.
  port = bridge->attach(*bus, fresh_interface(options), [this](const std::string& id) { store_presets(id); });
  instance = bridge->instance_id(*port);
}

void SimulatedMachineTest::plug_started(const sim::interface_options& options) {
  // Virtual time runs every start in step with the bus: one attempt.
  port = bridge->attach_started(*bus, [&] { return fresh_interface(options); },
                                threaded_ ? sim::usb_pnp_bridge::start_attempts : 1,
                                [this](const std::string& id) { store_presets(id); });
  ASSERT_TRUE(port) << "Plug and Play did not start the interface";
  instance = bridge->instance_id(*port);
}

void SimulatedMachineTest::plug_looped(const sim::interface_options& options) {
  preset_parameter("disable_rukrnlap", 1);
  plug_started(options);
  interface->set_loopback(true);
}

// Does nothing without a port, so TearDown can call it after a test has already unplugged.
void SimulatedMachineTest::unplug() {
  if (port) bus->detach(port);
  port.reset();
}

std::string SimulatedMachineTest::filter_path(const char* name) const { return user::ks_filter_path(name); }

void SimulatedMachineTest::run_ms(std::uint32_t ms) {
  if (threaded_)
    platform::the_clock().sleep_ms(ms);
  else
    yelt::test::step_ms(ms);
}

// Returns a copy taken under the recorder's lock, so recording can go on while the caller reads
// it.
std::vector<std::uint32_t> SimulatedMachineTest::output_packets() const {
  std::lock_guard lock(recorder_->mutex);
  return recorder_->lengths;
}

std::vector<std::uint32_t> SimulatedMachineTest::output_frames() const {
  std::lock_guard lock(recorder_->mutex);
  return recorder_->frames;
}

void SimulatedMachineTest::clear_output_packets() {
  std::lock_guard lock(recorder_->mutex);
  recorder_->lengths.clear();
  recorder_->frames.clear();
}

}  // namespace usb_test
