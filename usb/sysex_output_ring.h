#pragma once
// The system-exclusive output ring of a USB-MIDI output endpoint: 1023
// bytes (one always free) that senders queue into and the endpoint's
// worker packs into packets on cable 0 before it serves any MIDI output
// pin. A message is queued whole or not at all; while the bytes already
// queued leave a message open, only its data bytes and 0xF7 are taken, so
// senders cannot break into each other's messages. A message left open for
// a second with nothing more queued is ended by the worker with a lone
// 0xF7, so that a sender that never finishes blocks nobody for good. The
// content survives the worker's stops, and bytes packed into a transfer
// stay in the ring until the transfer went out: one that failed gives them
// back, to be packed again.
//
// Threads and locks: queue() may be called at any level up to dispatch and
// takes only the ring's spin lock (ring rank); the worker's calls take it
// too. The caller sets the worker's wake-up event after queue().

#include <cstdint>

#include "common/status.h"
#include "platform/kernel/spin_lock.h"
#include "usb/usb_midi_packets.h"

namespace usb {

using common::nt_status;

inline constexpr std::uint32_t sysex_ring_size = 1023;
// How long an open message may wait for its next bytes (100-ns units).
inline constexpr std::int64_t sysex_open_timeout = 10000000;

class sysex_output_ring {
 public:
  // status_success, or status_invalid_parameter when the bytes would break
  // into an open message or do not fit (nothing is queued then).
  nt_status queue(const std::uint8_t* bytes, std::uint32_t count);

  // Worker side: packs queued bytes into packets while room lasts; answers
  // the packet bytes written. A message open for the time-out with nothing
  // queued is ended first. What was packed is settled by sent() (the
  // transfer went out) or unsent() (it failed: packed again next time).
  std::uint32_t pack(std::uint8_t* out, std::uint32_t room);
  void sent();
  void unsent();
  // Nothing queued, and nothing packed that is not settled.
  bool empty();
  // Whether the bytes queued so far leave a message open.
  bool message_open();
  // When the open message times out (clock time), or -1 when none is open.
  std::int64_t open_message_deadline();

 private:
  std::uint32_t filled_locked() const;

  platform::kernel::spin_lock lock_{platform::kernel::lock_class::ring_lock};
  std::uint8_t bytes_[sysex_ring_size] = {};
  std::uint32_t read_ = 0;
  std::uint32_t write_ = 0;
  usb_midi_packer packer_;      // where the worker is
  bool queued_open_ = false;    // where the senders are
  std::int64_t last_queued_ = 0;
  // Packed since the last settling: the bytes after read_, and the state
  // to go back to.
  std::uint32_t packed_ = 0;
  bool packing_ = false;
  usb_midi_packer packer_before_;
  bool queued_open_before_ = false;
};

}  // namespace usb
