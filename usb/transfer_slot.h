#pragma once
// One isochronous transfer of an engine, made at start and reused until
// stop: its own request (carrying the URB to the bus), its URB and its data
// buffer, all in pool memory. A slot cycles idle → in flight → queued (its
// completion waits in the device's deferred queue) → processed → in flight
// again, or idle.
//
// Threads and locks: the flags change under the engine's spin lock; the
// completion routine reads only the stamps.

#include <atomic>
#include <cstdint>

#include "platform/kernel/request.h"
#include "platform/usb/urb.h"

namespace usb {

class IsochAudioEngine;

inline constexpr std::uint32_t transfer_slot_stamp = 0x4499BBAA;

struct TransferSlot {
  std::uint32_t stamp = 0;  // transfer_slot_stamp while its parts exist
  IsochAudioEngine* engine = nullptr;
  platform::kernel::request* request = nullptr;
  platform::usb::urb_isoch_transfer* urb = nullptr;
  std::uint8_t* buffer = nullptr;
  bool completed = false;   // has completed at least once since start
  bool in_flight = false;   // submitted and not yet processed or retired
  bool data_ready = false;  // an input transfer came back with packets to take
  bool refused = false;     // the bus refused it at submission
  // The submitted-transfer count when it was last submitted, -1 before.
  std::int64_t submission = -1;
  // Waiting in the deferred queue: set by the completion routine, which runs
  // without the engine lock (it may run inside a submission that holds it).
  std::atomic<bool> queued{false};

  // Forgets the parts (freed by the engine) and the state.
  void reset() {
    stamp = 0;
    engine = nullptr;
    request = nullptr;
    urb = nullptr;
    buffer = nullptr;
    completed = in_flight = data_ready = refused = false;
    submission = -1;
    queued.store(false);
  }
};

}  // namespace usb
