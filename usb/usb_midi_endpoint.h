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
// After a failed transfer a stalled pipe is reset and the worker pauses
// before it fills again, as the input worker does.
// Input worker: reads one maximum packet at a time and hands each packet's
// MIDI bytes to the engines whose cable it names.
//
// Ownership: the device lists its endpoints; each engine holds its
// endpoint, so the endpoint lives until its last engine is gone. The
// started engines share the worker: it starts with the first and ends when
// the last one stops or goes, so a sibling's stream keeps it.
//
// Threads and locks: engines join and leave the list under its kernel
// mutex, which the worker holds across each pass over the list (passive
// level; the engines' spin locks and the ring's are taken inside it).
// Starts and stops (device mutex, or an engine's last reference going) are
// serialised by a second mutex that the worker never takes. The ring has
// its own lock (see sysex_output_ring).

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/kernel/kernel_event.h"
#include "platform/kernel/kernel_mutex.h"
#include "platform/usb/usb_bus.h"
#include "usb/descriptor_parse.h"
#include "usb/device_message_sink.h"
#include "usb/driver_worker.h"
#include "usb/sysex_output_ring.h"

namespace usb {

inline constexpr std::uint32_t midi_endpoint_stamp = 0xEAAE1238;

class UsbMidiEngine;
class urb_channel;

class UsbMidiEndpoint {
 public:
  UsbMidiEndpoint(const midi_endpoint_entry& entry, device_message_sink* sink);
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

  // A removal waits for a pass of the worker over the list to end.
  void add_engine(UsbMidiEngine* engine);
  void remove_engine(UsbMidiEngine* engine);
  // The pipe and the bus it is on come and go together: the device hands
  // them out while it is attached and configured, and takes them back
  // (ending the worker) before it lets them go. forget_device() also lets
  // go of the device's sink: an endpoint that outlives its device points at
  // nothing of it.
  void set_pipe(platform::usb::usb_bus_device* bus, const platform::usb::usbd_pipe_information& pipe);
  void forget_pipe();
  void forget_device();
  // Through the device's one submit path.
  nt_status reset_pipe(urb_channel& io);

  // An engine starts using the worker, which starts unless it runs (refused
  // without a pipe); its stop ends the worker when no other engine uses it.
  nt_status start_worker(const UsbMidiEngine* user);
  void stop_worker(const UsbMidiEngine* user);
  // Ends the worker whoever uses it (the device lets its pipes go).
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
  // it finished are completed. A transfer that failed gives the ring its
  // bytes back and completes the pins' frames it carried with its status.
  std::uint32_t fill_output(std::uint8_t* out, std::uint32_t room);
  void output_sent();
  void output_failed(nt_status status);
  // The packets of one received transfer to the engines of their cable.
  void take_input(const std::uint8_t* data, std::uint32_t length);

 private:
  void output_worker();
  void input_worker();

  std::uint32_t stamp_ = midi_endpoint_stamp;
  platform::usb::usb_bus_device* bus_ = nullptr;  // with the pipe
  device_message_sink* sink_;                     // engines_lock_
  std::uint8_t interface_number_;
  std::uint8_t alternate_setting_;
  std::uint8_t address_;
  platform::usb::usbd_pipe_information pipe_{};
  bool has_pipe_ = false;
  platform::kernel::kernel_mutex engines_lock_;
  std::vector<UsbMidiEngine*> engines_;  // engines_lock_
  platform::kernel::kernel_mutex users_lock_;
  std::vector<const UsbMidiEngine*> users_;  // users_lock_
  driver_worker worker_;
  platform::kernel::kernel_event wake_{platform::kernel::event_type::synchronization, false};
  sysex_output_ring ring_;
};

}  // namespace usb
