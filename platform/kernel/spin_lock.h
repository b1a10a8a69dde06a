#pragma once
// Spin locks: the holder runs at dispatch level until it releases, so any
// blocking call under the lock is caught; they take part in the lock-order
// check under their class.

#include <atomic>
#include <mutex>

#include "platform/core/pi_mutex.h"

#include "platform/kernel/checks.h"

namespace platform::kernel {

class spin_lock {
 public:
  explicit spin_lock(lock_class order = lock_class::unranked) : order_(order) {}
  spin_lock(const spin_lock&) = delete;
  spin_lock& operator=(const spin_lock&) = delete;

  void acquire();
  void release();
  bool held_by_me() const;

 private:
  lock_class order_;
  // Priority-inheriting: the bus's frame thread processes transfers under
  // the locks that ordinary threads (a pin's writer) take too.
  platform::pi_mutex mutex_;
  std::atomic<uint32_t> owner_{0};
};

class spin_lock_guard {
 public:
  explicit spin_lock_guard(spin_lock& l) : lock_(l) { lock_.acquire(); }
  ~spin_lock_guard() { lock_.release(); }
  spin_lock_guard(const spin_lock_guard&) = delete;
  spin_lock_guard& operator=(const spin_lock_guard&) = delete;

 private:
  spin_lock& lock_;
};

}  // namespace platform::kernel
