#include "usb/kernel_locks.h"

namespace usb {

void class_device_lock::acquire() {
  if (!device_) {
    own_.acquire();
    return;
  }
  // The class layer ranks its own lock in the lock-order check.
  ks::ks_acquire_device(device_);
}

void class_device_lock::release() {
  if (!device_) {
    own_.release();
    return;
  }
  ks::ks_release_device(device_);
}

bool class_device_lock::held_by_me() const {
  return device_ ? ks::ks_device_lock_held_by_me(device_) : own_.held_by_me();
}

}  // namespace usb
