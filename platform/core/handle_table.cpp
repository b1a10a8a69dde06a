/*
 * Maps handles to slots of a growing vector of shared references, all under one mutex. insert
 * fills the lowest empty slot or appends up to capacity, while get and close turn a handle back
 * into a slot index. Closed slots stay in the vector as empty entries, and take_all empties
 * everything at once.
 */
#include "platform/core/handle_table.h"

namespace platform {
namespace {

// Handle values are multiples of four, so 0 and small garbage never match.
constexpr handle to_handle(size_t slot) { return static_cast<handle>((slot + 1) * 4); }

// Handle 4 is slot 0 and handle 8 is slot 1. Zero and values not divisible by four fail here,
// before the lock is taken.
bool to_slot(handle h, size_t& slot) {
  if (h == null_handle || h % 4 != 0) return false;
  slot = h / 4 - 1;
  return true;
}

}  // namespace

handle handle_table::insert(std::shared_ptr<handle_object> object) {
  if (!object) return null_handle;
  std::lock_guard lock(mutex_);
  // A linear scan from slot 0, so the number of the lowest closed handle is handed out again
  // first.
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i]) {
      slots_[i] = std::move(object);
      ++used_;
      return to_handle(i);
    }
  }
  if (slots_.size() >= capacity) return null_handle;
  slots_.push_back(std::move(object));
  ++used_;
  return to_handle(slots_.size() - 1);
}

std::shared_ptr<handle_object> handle_table::get(handle h) const {
  size_t slot;
  if (!to_slot(h, slot)) return nullptr;
  std::lock_guard lock(mutex_);
  if (slot >= slots_.size()) return nullptr;
  return slots_[slot];
}

bool handle_table::close(handle h) {
  size_t slot;
  if (!to_slot(h, slot)) return false;
  std::shared_ptr<handle_object> dropped;
  {
    std::lock_guard lock(mutex_);
    if (slot >= slots_.size() || !slots_[slot]) return false;
    dropped = std::move(slots_[slot]);
    slots_[slot].reset();
    --used_;
  }
  return true;  // dropped releases the reference outside the lock
}

std::vector<std::shared_ptr<handle_object>> handle_table::take_all() {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<handle_object>> all;
  for (auto& s : slots_)
    if (s) all.push_back(std::move(s));
  slots_.clear();
  used_ = 0;
  return all;
}

size_t handle_table::count() const {
  std::lock_guard lock(mutex_);
  return used_;
}

}  // namespace platform
