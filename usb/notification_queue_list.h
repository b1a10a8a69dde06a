#pragma once
// The device's list of its sessions' notification queues. A queue is linked
// while its session has it registered; the list's stamp is tested before it
// is used, so a queue that outlives its device's list is caught. The
// device's own messages (system-exclusive messages from its MIDI endpoints,
// HID reports) reach the sessions through broadcast().
//
// Threads and locks: broadcast comes from the endpoint workers at passive
// level, link and unlink from request threads; its own spin lock
// (notification-list rank) is taken before any queue's lock.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/kernel/spin_lock.h"
#include "usb/request_workers.h"
#include "usb/stamps.h"

namespace usb {

class notification_queue_list {
 public:
  notification_queue_list() = default;
  ~notification_queue_list() { stamp_ = 0; }
  notification_queue_list(const notification_queue_list&) = delete;
  notification_queue_list& operator=(const notification_queue_list&) = delete;

  std::uint32_t stamp() const { return stamp_; }

  void link(notification_queue* queue) {
    platform::kernel::spin_lock_guard guard(lock_);
    queues_.push_back(queue);
  }
  void unlink(notification_queue* queue) {
    platform::kernel::spin_lock_guard guard(lock_);
    queues_.erase(std::remove(queues_.begin(), queues_.end(), queue), queues_.end());
  }
  // Hands a device message to every registered queue (the sessions of all
  // processes). The list's lock is held across the whole walk, so a queue
  // being unregistered is either reached whole or not at all; with no
  // queue the message is lost.
  void broadcast(const std::uint8_t* bytes, std::uint32_t length) {
    platform::kernel::spin_lock_guard guard(lock_);
    for (notification_queue* queue : queues_) queue->post(bytes, length);
  }
  std::size_t size() {
    platform::kernel::spin_lock_guard guard(lock_);
    return queues_.size();
  }

 private:
  std::uint32_t stamp_ = queue_list_stamp;
  platform::kernel::spin_lock lock_{platform::kernel::lock_class::notification_list_lock};
  std::vector<notification_queue*> queues_;  // under lock_
};

}  // namespace usb
