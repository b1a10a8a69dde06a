/*
 * Keeps a mutex-guarded list of items paired with free routines. Entries are taken out under the
 * lock, but free routines run only after it is released. free_all pops from the back, so items are
 * freed newest first.
 */
#include "platform/ks/ks_object_bag.h"

namespace ks {

void ks_object_bag::add(void* item, ks_bag_free free_routine) {
  std::lock_guard lock(mutex_);
  items_.push_back({item, free_routine});
}

bool ks_object_bag::remove(void* item, bool free_item) {
  ks_bag_free free_routine = nullptr;
  {
    std::lock_guard lock(mutex_);
    auto found = items_.end();
    // The loop keeps the last match. With duplicate adds, the newest entry is the one removed and
    // its free routine is the one called.
    for (auto it = items_.begin(); it != items_.end(); ++it)
      if (it->item == item) found = it;
    if (found == items_.end()) return false;
    free_routine = found->free_routine;
    items_.erase(found);
  }
  if (free_item && free_routine != nullptr) free_routine(item);
  return true;
}

bool ks_object_bag::contains(void* item) const {
  std::lock_guard lock(mutex_);
  for (const entry& e : items_)
    if (e.item == item) return true;
  return false;
}

std::size_t ks_object_bag::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

void ks_object_bag::free_all() {
  for (;;) {
    entry last{};
    {
      std::lock_guard lock(mutex_);
      if (items_.empty()) return;
      last = items_.back();
      items_.pop_back();
    }
    // Outside the lock: a free routine may touch the bag again.
    if (last.free_routine != nullptr) last.free_routine(last.item);
  }
}

}  // namespace ks
