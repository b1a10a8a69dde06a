#pragma once
// The device's two passive-level locks, in the kernel lock order: the class
// driver's device lock, then the device mutex. Both are recursive for their
// owner and take part in the platform's lock-order check.

#include "platform/kernel/kernel_mutex.h"
#include "platform/ks/ks.h"

namespace usb {

using device_mutex_type = platform::kernel::kernel_mutex;

// The class layer's device lock once the device is attached to its class
// device; before that (and in tests without the class layer) a kernel mutex
// of its own.
class class_device_lock {
 public:
  class_device_lock() : own_(platform::kernel::lock_class::class_device_lock) {}
  class_device_lock(const class_device_lock&) = delete;
  class_device_lock& operator=(const class_device_lock&) = delete;

  void attach(ks::ks_device* device) { device_ = device; }
  void acquire();
  void release();
  bool held_by_me() const;

 private:
  platform::kernel::kernel_mutex own_;
  ks::ks_device* device_ = nullptr;
};

// Holds a lock for a scope.
template <typename Lock>
class lock_scope {
 public:
  explicit lock_scope(Lock& lock) : lock_(lock) { lock_.acquire(); }
  ~lock_scope() { lock_.release(); }
  lock_scope(const lock_scope&) = delete;
  lock_scope& operator=(const lock_scope&) = delete;

 private:
  Lock& lock_;
};

}  // namespace usb
