#pragma once
// What a stream engine asks of its device: the device mutex (adding,
// removing and starting pin streams need it held), the deferred queue that
// runs transfer completions, the in-driver device client, the sessions'
// notification queues, and the live parameters the streaming paths read
// without a lock. Every operation has a default for a device that lacks the
// part: no queue, no client, no sessions, the parameter tables' defaults.
//
// Threads: the value reads are called from pin callbacks and from the
// completion work item, under the engine's spin lock; they must not block.

#include <cstdint>

#include "usb/kernel_locks.h"
#include "usb/parameter_tables.h"

namespace usb {

class DeferredQueue;
class in_driver_client_hooks;
class urb_channel;

class engine_device_services {
 public:
  virtual ~engine_device_services() = default;

  // True when the calling thread holds the device mutex.
  virtual bool device_mutex_held() const { return false; }
  // The queue that runs transfer completions; null while the device has none.
  virtual DeferredQueue* deferred_queue() { return nullptr; }
  // The in-driver device client; null while there is none.
  virtual in_driver_client_hooks* device_client() { return nullptr; }
  // The device's synchronous URBs (class requests, pipe resets): counted
  // for the I/O drain and cancellable. Null for a device without a bus.
  virtual urb_channel* io() { return nullptr; }
  // Puts a copy of a message the device sent on its own (a complete
  // system-exclusive message, an HID report) into every session's
  // notification queue. Passive level, with no engine or assembler lock
  // held. A device without sessions drops it.
  virtual void broadcast_device_message(const std::uint8_t* bytes, std::uint32_t length) {
    (void)bytes;
    (void)length;
  }

  // The live device parameters (loaded and clamped); the tables' defaults
  // for a device that keeps none.
  virtual const usb_param_values& live_parameters() const;
  // "midi_timestamp_st" of the driver parameters.
  virtual std::uint32_t midi_timestamp_st() const;

  std::uint32_t max_descriptors() const { return live_parameters().get(usb_param_max_descriptors); }
  std::uint32_t packets_per_transfer() const {
    return live_parameters().get(usb_param_isoch_packets_per_descriptor);
  }
  std::uint32_t mute_wdm() const { return live_parameters().get(usb_param_mute_wdm); }
  std::uint32_t mute_asio() const { return live_parameters().get(usb_param_mute_asio); }
  std::uint32_t device_sharing() const { return live_parameters().get(usb_param_device_sharing); }
  std::uint32_t wave_ring_slots() const { return live_parameters().get(usb_param_def_wave_ks_buffers); }
  std::uint32_t midi_ring_slots() const { return live_parameters().get(usb_param_def_midi_ks_buffers); }
};

// The services of a device that has none of its own.
engine_device_services& no_device_services();

}  // namespace usb
