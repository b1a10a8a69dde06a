#pragma once
// The ring of one pin stream: copies of the pin's frames on their way to the
// mixer (output pins) or from the capture path (input pins). The producer
// fills the slot after its index, the consumer drains the slot after its
// own; one slot always stays between them, so a ring of n slots holds n - 1
// frames. Slot buffers come from the pool and grow to the largest frame.
//
// Not locked itself: the engine's spin lock guards every ring.

#include <cstdint>

namespace usb {

// Every slot holds at least this much, so that a MIDI input event (8 bytes
// of header and up to 12 bytes) always fits.
inline constexpr std::uint32_t minimum_slot_bytes = 20;

struct ring_slot {
  std::uint8_t* buffer = nullptr;
  std::uint32_t length = 0;    // bytes of data
  std::uint32_t consumed = 0;  // bytes taken so far
  std::uint32_t capacity = 0;

  std::uint32_t remaining() const { return length - consumed; }
};

class pin_ring {
 public:
  pin_ring() = default;
  ~pin_ring();
  pin_ring(const pin_ring&) = delete;
  pin_ring& operator=(const pin_ring&) = delete;

  // Makes count empty slots; false when the pool has no room.
  bool create(std::uint32_t count);
  std::uint32_t slot_count() const { return count_; }
  bool empty() const { return producer_ == consumer_; }
  bool full() const { return count_ < 2 || next(producer_) == consumer_; }
  std::uint32_t filled() const { return (producer_ + count_ - consumer_) % (count_ == 0 ? 1 : count_); }

  // Producer side: the slot to fill next, grown to hold at least `bytes`
  // and emptied; null when the ring is full or the slot cannot grow.
  ring_slot* producer_slot(std::uint32_t bytes);
  // The slot from producer_slot() now holds its data.
  void commit_produced();

  // Consumer side: the oldest filled slot, or null when the ring is empty.
  ring_slot* consumer_slot();
  // The oldest filled slot is used up: it becomes free.
  void release_consumed();

  // Drops every frame held.
  void clear();

 private:
  std::uint32_t next(std::uint32_t index) const { return index + 1 == count_ ? 0 : index + 1; }

  ring_slot* slots_ = nullptr;
  std::uint32_t count_ = 0;
  std::uint32_t producer_ = 0;  // last slot filled
  std::uint32_t consumer_ = 0;  // last slot drained
};

}  // namespace usb
