#pragma once
// A session's notification queue: copies of the messages the device sends
// on its own (system-exclusive messages, HID reports), newest at the head,
// and the event of the session's process that each new message sets. The
// vendor receive request takes them one at a time, newest first. A session
// that never reads keeps only its newest notification_queue_bound messages.
//
// A client drains the queue with takes until one answers nothing queued.
// A drain hands out only the messages queued when it began: one posted
// while it is under way is held from it, so reversing each drain gives the
// messages in the order they came. Held messages join the next drain, which
// begins after the answer that ends this one, or at once when the client
// has been woken since they came (its auto-reset event is no longer set and
// no post is still on its way to setting it): a client that takes one
// message per wake is never left one behind. A message too large for the
// caller answers 0xC0000023 with its length and stays at the drain's head
// for a retake with room; a caller that comes back without that room has
// stopped on it, and the messages that came after it are handed out first.
//
// Threads and locks: post comes from the endpoint workers under the
// device's notification-list lock, take from request threads under the
// device mutex. The queue's spin lock (queue rank) guards the messages;
// the event is set after it is released.

#include <cstdint>
#include <memory>

#include "platform/kernel/spin_lock.h"
#include "platform/kernel/user_event.h"
#include "usb/request_workers.h"
#include "usb/stamps.h"

namespace usb {

inline constexpr std::uint32_t notification_queue_bound = 256;

class NotificationQueue final : public notification_queue {
 public:
  // event may be null: the session then polls.
  explicit NotificationQueue(std::shared_ptr<platform::kernel::user_event> event);
  ~NotificationQueue() override;
  NotificationQueue(const NotificationQueue&) = delete;
  NotificationQueue& operator=(const NotificationQueue&) = delete;

  // Pool memory, so that a failed allocation gives no queue.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* memory) noexcept;

  nt_status post(const std::uint8_t* bytes, std::uint32_t length) override;
  nt_status take(std::uint8_t* out, std::uint32_t capacity, std::uint32_t& length) override;

  std::uint32_t stamp() const { return stamp_; }
  bool has_event() const { return event_ != nullptr; }

 private:
  struct queued_message;

  std::uint32_t stamp_ = notification_queue_stamp;
  std::shared_ptr<platform::kernel::user_event> event_;
  platform::kernel::spin_lock lock_{platform::kernel::lock_class::queue_lock};
  // A ring of the newest messages; when full, the slot after newest_ holds
  // the oldest. Under lock_.
  queued_message* slots_[notification_queue_bound] = {};
  std::uint32_t newest_ = 0;
  std::uint32_t count_ = 0;
  bool draining_ = false;
  // The newest held_ messages came during the drain under way.
  std::uint32_t held_ = 0;
  // Posts whose event is not set yet.
  std::uint32_t announcing_ = 0;
  // The message last answered too large, while it is queued.
  queued_message* refused_ = nullptr;
};

// Makes each registering session's queue, referencing its event in the
// calling process.
class notification_queue_factory final : public notification_services {
 public:
  // A handle that names no event of the caller's process leaves the queue
  // without event; only a failed allocation gives no queue.
  nt_status create_queue(FilterContext& session, std::uint32_t event_handle,
                         std::unique_ptr<notification_queue>& queue) override;
};

}  // namespace usb
