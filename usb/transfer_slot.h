#pragma once
// One isochronous transfer of an engine, made at start and reused until
// stop: its own request (carrying the URB to the bus), its URB and its data
// buffer, all in pool memory. A slot cycles idle → in flight → queued (its
// completion waits in the device's deferred queue) → processed → in flight
// again, or idle.
//
// Threads and locks: the flags change under the engine's spin lock; the
// completion routine reads only the stamps.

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
  bool completed = false;  // has completed at least once since start
  bool in_flight = false;  // submitted and not yet processed or retired
  bool queued = false;     // waiting in the deferred queue
  // The submitted-transfer count when it was last submitted, -1 before.
  std::int64_t submission = -1;
};

}  // namespace usb
