#pragma once
// The kernel mutex: recursive for its owner thread, with a "held by me"
// query. Acquiring it blocks, so it asserts passive level, and it takes
// part in the lock-order check under its class.

#include "platform/kernel/checks.h"
#include "platform/kernel/dispatcher.h"

namespace platform::kernel {

class kernel_mutex : public dispatcher_object {
 public:
  explicit kernel_mutex(lock_class order = lock_class::unranked);

  // wait_signalled_0 when taken, wait_timeout when the time-out passed.
  uint32_t acquire(int64_t timeout = wait_forever);
  // Reports lock_not_owned when the caller does not hold it.
  void release();
  bool held_by_me() const;
  lock_class order() const { return order_; }
  // For std::lock_guard and std::unique_lock.
  void lock() { acquire(); }
  void unlock() { release(); }

 protected:
  bool ready(uint32_t thread) const override;
  void take(uint32_t thread) override;

 private:
  lock_class order_;
  uint32_t owner_ = 0;
  uint32_t recursion_ = 0;
};

class kernel_mutex_guard {
 public:
  explicit kernel_mutex_guard(kernel_mutex& m) : mutex_(m) { mutex_.acquire(); }
  ~kernel_mutex_guard() { mutex_.release(); }
  kernel_mutex_guard(const kernel_mutex_guard&) = delete;
  kernel_mutex_guard& operator=(const kernel_mutex_guard&) = delete;

 private:
  kernel_mutex& mutex_;
};

}  // namespace platform::kernel
