#pragma once
// The one end-to-end fixture of the driver: the simulated machine with the
// driver loaded through its entry point (the real USB device), so that
// tests reach applications' paths with user::ks_client and may also reach
// the device and its engines. Threads as SimulatedMachineTest.

#include <cstdint>
#include <memory>

#include "tests/usb/simulated_machine.h"
#include "tests/usb/wave_application.h"
#include "usb/isoch_audio_engine.h"
#include "usb/usb_audio_device.h"

namespace usb_test {

class UsbMachineTest : public SimulatedMachineTest {
 protected:
  explicit UsbMachineTest(bool threaded = false) : SimulatedMachineTest(threaded) {}
  void load_driver() override;

  usb::UsbAudioDevice* device() const;
  // Sets a parameter of the running device as a client does.
  common::nt_status set_parameter(const char* name, std::uint32_t value);

  // The device's isochronous engine of a direction (null when none).
  std::shared_ptr<usb::IsochAudioEngine> engine(bool output) const;
  // Stops the device's isochronous engines and starts them again `frames_ahead` bus
  // frames from now, output first, under the device mutex; the record of
  // output packets starts afresh. Answers the start frame.
  std::uint32_t restart_engines(std::uint32_t frames_ahead = 10);
  void stop_engines();
  // Waits (in real time) until every USB-MIDI worker and HID reader of the
  // device waits for the bus or its event.
  void settle_workers();
  // Virtual time: lets `ms` milliseconds pass, each one once the workers
  // wait, so what they carry keeps pace with the clock however late a
  // loaded machine runs their threads.
  void run_settled_ms(std::uint32_t ms);
  // Makes the test thread's own waits (frame waits, sleeps) step the clock
  // the same way until the tear-down, whose removal waits step plainly.
  void settle_workers_while_waiting();
  void TearDown() override;

 private:
  bool settling_while_waiting_ = false;
};

}  // namespace usb_test
