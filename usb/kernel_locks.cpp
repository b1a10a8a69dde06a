#include "usb/kernel_locks.h"

namespace usb {

using platform::kernel::lock_class;

void class_device_lock::acquire() {
  if (!device_) {
    own_.acquire();
    return;
  }
  platform::kernel::assert_can_block("acquiring the class device lock");
  // Ranked once per owner; a recursive acquisition changes nothing.
  const bool first = !ks::ks_device_lock_held_by_me(device_);
  if (first) platform::kernel::note_lock_acquired(lock_class::class_device_lock, this);
  ks::ks_acquire_device(device_);
}

void class_device_lock::release() {
  if (!device_) {
    own_.release();
    return;
  }
  ks::ks_release_device(device_);
  if (!ks::ks_device_lock_held_by_me(device_))
    platform::kernel::note_lock_released(lock_class::class_device_lock, this);
}

bool class_device_lock::held_by_me() const {
  return device_ ? ks::ks_device_lock_held_by_me(device_) : own_.held_by_me();
}

}  // namespace usb
