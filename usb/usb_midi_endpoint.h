#pragma once
// One USB-MIDI bulk endpoint of the device: the MIDI engines it feeds (one
// per embedded jack, in creation order), its pipe, its driver worker and,
// for an output endpoint, the system-exclusive output ring that the worker
// drains before it serves the engines' output pins.
//
// Output worker: waits for its wake-up event (senders, pin processing and
// stop set it); then fills transfers of one maximum packet, first from the
// ring, and, once the ring is empty, from each engine's first running
// output pin, sends each as one bulk transfer, and waits again when nothing
// is left. A message left open in the ring is ended after its time-out.
// Input worker: reads one maximum packet at a time and hands each packet's
// MIDI bytes to the engines whose cable it names.
//
// Ownership: the device lists its endpoints; each engine holds its
// endpoint, so the endpoint lives until its last engine is gone.
//
// Threads and locks: engines are added while their worker is stopped
// (device mutex); the worker reads the list without a lock. The ring has
// its own lock (see sysex_output_ring).

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/kernel/kernel_event.h"
#include "platform/usb/usb_bus.h"
#include "usb/descriptor_parse.h"
#include "usb/device_message_sink.h"
#include "usb/driver_worker.h"
#include "usb/sysex_output_ring.h"

namespace usb {

inline constexpr std::uint32_t midi_endpoint_stamp = 0xEAAE1238;

class UsbMidiEngine;

class UsbMidiEndpoint {
 public:
  UsbMidiEndpoint(std::shared_ptr<platform::usb::usb_bus_device> bus, const midi_endpoint_entry& entry,
                  device_message_sink* sink);
  ~UsbMidiEndpoint();
  UsbMidiEndpoint(const UsbMidiEndpoint&) = delete;
  UsbMidiEndpoint& operator=(const UsbMidiEndpoint&) = delete;

  std::uint32_t stamp() const { return stamp_; }
  bool is_input() const { return (address_ & 0x80) != 0; }
  bool matches(const midi_endpoint_entry& entry) const {
    return entry.interface_number == interface_number_ && entry.alternate_setting == alternate_setting_ &&
           entry.endpoint_address == address_;
  }
  std::uint8_t interface_number() const { return interface_number_; }
  std::uint8_t alternate_setting() const { return alternate_setting_; }
  std::uint8_t address() const { return address_; }

  // While the worker is stopped.
  void add_engine(UsbMidiEngine* engine);
  void remove_engine(UsbMidiEngine* engine);
  void set_pipe(const platform::usb::usbd_pipe_information& pipe);
  void forget_pipe() { has_pipe_ = false; }
  nt_status reset_pipe();

  // Starts the worker unless it runs (refused without a pipe); stop ends it.
  nt_status start_worker();
  void stop_worker();
  bool worker_running() const { return worker_.running(); }
  // The worker waits: for the bus or for its wake-up event.
  bool worker_waiting() { return worker_.waiting(); }
  void wake() { wake_.set(); }

  // Queues system-exclusive output (output endpoints) and wakes the worker.
  nt_status send_sysex(const std::uint8_t* bytes, std::uint32_t length);
  sysex_output_ring& ring() { return ring_; }

  // The workers' steps. One transfer's packets: from the ring, else from
  // the engines' output pins; then, once the transfer went out, the frames
  // it finished are completed.
  std::uint32_t fill_output(std::uint8_t* out, std::uint32_t room);
  void output_sent();
  // The packets of one received transfer to the engines of their cable.
  void take_input(const std::uint8_t* data, std::uint32_t length);

 private:
  void output_worker();
  void input_worker();

  std::uint32_t stamp_ = midi_endpoint_stamp;
  std::shared_ptr<platform::usb::usb_bus_device> bus_;
  device_message_sink* sink_;
  std::uint8_t interface_number_;
  std::uint8_t alternate_setting_;
  std::uint8_t address_;
  platform::usb::usbd_pipe_information pipe_{};
  bool has_pipe_ = false;
  std::vector<UsbMidiEngine*> engines_;
  driver_worker worker_;
  platform::kernel::kernel_event wake_{platform::kernel::event_type::synchronization, false};
  sysex_output_ring ring_;
};

}  // namespace usb
