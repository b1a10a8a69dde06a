/*
 * A ring of count slots, each owning a pool buffer that grows on demand and is kept for reuse;
 * buffers are freed only by the destructor. producer_ and consumer_ index the last slot produced
 * and consumed, so each works on next(index). A writer calls producer_slot and then
 * commit_produced. A reader calls consumer_slot and then release_consumed. create must succeed
 * before anything else is called.
 */
#include "usb/pin_ring.h"

#include <algorithm>

#include "platform/kernel/pool.h"

namespace usb {

namespace {
constexpr std::uint32_t ring_pool_tag = 0x676E6952;  // "Ring"
constexpr std::uint32_t slot_pool_tag = 0x746F6C53;  // "Slot"
}  // namespace

pin_ring::~pin_ring() {
  for (std::uint32_t i = 0; i < count_; ++i) platform::kernel::pool_free(slots_[i].buffer);
  platform::kernel::pool_free(slots_);
}

bool pin_ring::create(std::uint32_t count) {
  // A ring of zero slots is refused.
  if (count == 0) return false;
  void* memory = platform::kernel::pool_allocate(sizeof(ring_slot) * count, ring_pool_tag);
  if (memory == nullptr) return false;
  slots_ = static_cast<ring_slot*>(memory);
  for (std::uint32_t i = 0; i < count; ++i) new (&slots_[i]) ring_slot();
  count_ = count;
  producer_ = consumer_ = 0;
  return true;
}

ring_slot* pin_ring::producer_slot(std::uint32_t bytes) {
  if (full()) return nullptr;
  ring_slot& slot = slots_[next(producer_)];
  // A buffer is grown only when missing or too small, to at least minimum_slot_bytes.
  if (slot.capacity < bytes || slot.buffer == nullptr) {
    const std::uint32_t capacity = std::max(bytes, minimum_slot_bytes);
    void* grown = platform::kernel::pool_allocate(capacity, slot_pool_tag);
    // The old buffer stays in place when the allocation fails.
    if (grown == nullptr) return nullptr;  // the frame waits for a later try
    // The old contents are not copied, since the slot is reset below anyway.
    platform::kernel::pool_free(slot.buffer);
    slot.buffer = static_cast<std::uint8_t*>(grown);
    slot.capacity = capacity;
  }
  slot.length = 0;
  slot.consumed = 0;
  return &slot;
}

void pin_ring::commit_produced() {
  // Committing on a full ring does nothing.
  if (!full()) producer_ = next(producer_);
}

ring_slot* pin_ring::consumer_slot() { return empty() ? nullptr : &slots_[next(consumer_)]; }

void pin_ring::release_consumed() {
  if (empty()) return;
  consumer_ = next(consumer_);
  // The slot just released is reset so that it looks empty.
  slots_[consumer_].length = 0;
  slots_[consumer_].consumed = 0;
}

void pin_ring::clear() {
  while (!empty()) release_consumed();
}

}  // namespace usb
