/*
 * Keeps the ring as a circular byte buffer with read and write indices under one spin lock:
 * senders append whole messages, and the worker packs from read_ plus packed_ without moving
 * read_. The first pack after a settling saves the packer and open-message state, so unsent() can
 * roll back to it and sent() commits by moving read_ past the packed bytes.
 */
#include "usb/sysex_output_ring.h"

#include <algorithm>

#include "platform/core/clock.h"

namespace usb {

namespace {
constexpr std::uint8_t ring_cable = 0;
}

std::uint32_t sysex_output_ring::filled_locked() const {
  // With write_ 5 and read_ 1020 the filled count is 1023-1020+5 = 8; equal indices mean empty,
  // which is why queue keeps one byte free.
  return write_ >= read_ ? write_ - read_ : sysex_ring_size - read_ + write_;
}

nt_status sysex_output_ring::queue(const std::uint8_t* bytes, std::uint32_t count) {
  platform::kernel::spin_lock_guard guard(lock_);
  // Only the bytes up to the open message's 0xF7 are held to it.
  for (std::uint32_t i = 0; queued_open_ && i < count && bytes[i] != midi_end_of_exclusive; ++i)
    if (midi_status_byte(bytes[i])) return common::status_invalid_parameter;
  const std::uint32_t room = sysex_ring_size - 1 - filled_locked();
  if (count > room) return common::status_invalid_parameter;
  for (std::uint32_t i = 0; i < count; ++i) {
    bytes_[write_] = bytes[i];
    write_ = write_ + 1 == sysex_ring_size ? 0 : write_ + 1;
  }
  queued_open_ = system_exclusive_open_after(queued_open_, bytes, count);
  if (count != 0) last_queued_ = platform::the_clock().now();
  return common::status_success;
}

std::uint32_t sysex_output_ring::pack(std::uint8_t* out, std::uint32_t room) {
  platform::kernel::spin_lock_guard guard(lock_);
  if (!packing_) {
    packer_before_ = packer_;
    queued_open_before_ = queued_open_;
    packing_ = true;
  }
  const std::uint32_t filled = filled_locked();
  if (filled == 0) {
    if (!queued_open_ || platform::the_clock().now() - last_queued_ < sysex_open_timeout) return 0;
    const std::uint32_t written = packer_.end_open_message(ring_cable, out, room);
    // An open message is ended only once the time-out since the last queue has passed;
    // queued_open_ clears when the closing packet was written or the packer was not inside a
    // message.
    if (written != 0 || !packer_.inside_system_exclusive()) queued_open_ = false;
    return written;
  }
  // The packer looks ahead within the bytes at hand, so it sees them in one piece.
  const std::uint32_t from = (read_ + packed_) % sysex_ring_size;
  const std::uint32_t left = filled - packed_;
  std::uint8_t linear[sysex_ring_size];
  const std::uint32_t first = std::min(left, sysex_ring_size - from);
  std::copy_n(bytes_ + from, first, linear);
  std::copy_n(bytes_, left - first, linear + first);
  const midi_pack_result result = packer_.pack(ring_cable, linear, left, out, room);
  // packed_ grows by what the packer consumed, so a later pack before settling resumes after those
  // bytes.
  packed_ += result.consumed;
  return result.written;
}

void sysex_output_ring::sent() {
  platform::kernel::spin_lock_guard guard(lock_);
  read_ = (read_ + packed_) % sysex_ring_size;
  packed_ = 0;
  packing_ = false;
}

void sysex_output_ring::unsent() {
  platform::kernel::spin_lock_guard guard(lock_);
  if (!packing_) return;
  packer_ = packer_before_;
  // An open message ended by the time-out is ended again; one queued on
  // meanwhile is not.
  if (packed_ == 0 && filled_locked() == 0) queued_open_ = queued_open_before_;
  packed_ = 0;
  packing_ = false;
}

bool sysex_output_ring::empty() {
  platform::kernel::spin_lock_guard guard(lock_);
  return filled_locked() == 0;
}

bool sysex_output_ring::message_open() {
  platform::kernel::spin_lock_guard guard(lock_);
  return queued_open_;
}

std::int64_t sysex_output_ring::open_message_deadline() {
  platform::kernel::spin_lock_guard guard(lock_);
  return queued_open_ ? last_queued_ + sysex_open_timeout : -1;
}

}  // namespace usb
