/*
 * Implements the fixture's helpers that reach into the loaded driver's device. Each helper looks
 * the device up through the machine's instance and returns null, an error or nothing when it is
 * absent. Walks of the engine and endpoint lists happen under the device mutex. restart_engines
 * builds on stop_engines and engine(), which take that mutex themselves. settle_workers is what
 * run_settled_ms and the waiting step installed by settle_workers_while_waiting call before each 1
 * ms step, and TearDown puts back a plain step before the removal.
 */
#include "tests/usb/usb_machine.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "tests/support/kernel_fixture.h"
#include "usb/driver_entry.h"
#include "usb/hid_interrupt_engine.h"
#include "usb/ks_binding.h"

namespace usb_test {

void UsbMachineTest::load_driver() {
  ASSERT_EQ(machine->load_driver(driver_service, usb::usb_driver_entry), common::status_success);
}

usb::UsbAudioDevice* UsbMachineTest::device() const {
  return dynamic_cast<usb::UsbAudioDevice*>(usb::device_of(machine->device(instance)));
}

// Writes the 4 bytes of value in host order under the device mutex, as a client's set would;
// answers no-such-device when the driver has no device.
common::nt_status UsbMachineTest::set_parameter(const char* name, std::uint32_t value) {
  usb::UsbAudioDevice* target = device();
  if (!target) return common::status_no_such_device;
  usb::lock_scope mutex(target->device_mutex());
  return target->set_device_parameter(name, common::parameter_type_number,
                                      reinterpret_cast<const std::uint8_t*>(&value), 4);
}

// Answers the first isochronous engine whose direction matches, under the mutex; null when the
// device or such an engine is absent.
std::shared_ptr<usb::IsochAudioEngine> UsbMachineTest::engine(bool output) const {
  usb::UsbAudioDevice* target = device();
  if (!target) return nullptr;
  usb::lock_scope mutex(target->device_mutex());
  for (const auto& candidate : target->engines())
    if (auto isoch = std::dynamic_pointer_cast<usb::IsochAudioEngine>(candidate); isoch && isoch->is_output() == output)
      return isoch;
  return nullptr;
}

// Stops only the isochronous audio engines; a missing device ends the calling test here.
void UsbMachineTest::stop_engines() {
  usb::UsbAudioDevice* target = device();
  ASSERT_NE(target, nullptr);
  usb::lock_scope mutex(target->device_mutex());
  for (const auto& candidate : target->engines())
    if (candidate->is_isochronous_audio()) candidate->stop();
}

// engine() takes the device mutex itself, so both lookups happen before this function takes it;
// output comes first because it is first in the array.
std::uint32_t UsbMachineTest::restart_engines(std::uint32_t frames_ahead) {
  stop_engines();
  usb::UsbAudioDevice* target = device();
  if (!target) return 0;
  const std::shared_ptr<usb::IsochAudioEngine> engines[] = {engine(true), engine(false)};
  usb::lock_scope mutex(target->device_mutex());
  clear_output_packets();
  // Example: at frame 500 with frames_ahead 10 both engines get start time 510 * 10000 = 5100000;
  // the frame is answered even if a start fails.
  const std::uint32_t start = bus->current_frame() + frames_ahead;
  for (const auto& started : engines) {
    if (!started) continue;
    started->set_start_time(std::int64_t{start} * 10000);
    EXPECT_EQ(started->start(), common::status_success)
        << (started->is_output() ? "output" : "input") << " at frame " << bus->current_frame();
  }
  return start;
}

// Collects the MIDI endpoints and HID readers under the mutex, then spins in real time outside it
// until each is either stopped or waiting.
void UsbMachineTest::settle_workers() {
  usb::UsbAudioDevice* target = device();
  if (!target) return;
  std::vector<usb::UsbMidiEndpoint*> endpoints;
  std::vector<usb::HidInterruptEngine*> readers;
  {
    usb::lock_scope mutex(target->device_mutex());
    for (const auto& endpoint : target->midi_endpoints()) endpoints.push_back(endpoint.get());
    for (const auto& engine : target->engines())
      if (auto* hid = dynamic_cast<usb::HidInterruptEngine*>(engine.get())) readers.push_back(hid);
  }
  for (auto* endpoint : endpoints)
    while (endpoint->worker_running() && !endpoint->worker_waiting()) std::this_thread::yield();
  for (auto* hid : readers)
    while (hid->reader_running() && !hid->reader_waiting()) std::this_thread::yield();
}

// Settles before every 1 ms step and once more at the end: 3 ms gives four settles and three
// steps.
void UsbMachineTest::run_settled_ms(std::uint32_t ms) {
  for (std::uint32_t i = 0; i < ms; ++i) {
    settle_workers();
    run_ms(1);
  }
  settle_workers();
}

void UsbMachineTest::settle_workers_while_waiting() {
  settling_while_waiting_ = true;
  // Replaces the clock's waiting step, so every wait of the test thread settles the workers before
  // moving time by 1 ms.
  platform::the_clock().set_waiting_step([this] {
    settle_workers();
    yelt::test::step_ms(1);
  });
}

void UsbMachineTest::TearDown() {
  // The workers end during the removal: its waits must not look for them.
  if (std::exchange(settling_while_waiting_, false))
    platform::the_clock().set_waiting_step([] { yelt::test::step_ms(1); });
  SimulatedMachineTest::TearDown();
}

}  // namespace usb_test
