#include "usb/notification_queue.h"

#include <cstring>

#include "platform/core/clock.h"
#include "platform/core/process.h"
#include "platform/kernel/pool.h"

namespace usb {
namespace {
namespace pk = platform::kernel;
constexpr std::uint32_t queue_pool_tag = 0x75516F4E;    // "NoQu"
constexpr std::uint32_t message_pool_tag = 0x67734D51;  // "QMsg"
}  // namespace

// The bytes follow the header in the same pool block.
struct NotificationQueue::queued_message {
  std::uint32_t stamp;
  std::uint32_t length;
  std::int64_t time;  // when it was queued; kept, not handed out
  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(this + 1); }

  static queued_message* make(const std::uint8_t* bytes, std::uint32_t length) {
    auto* message = static_cast<queued_message*>(pk::pool_allocate(sizeof(queued_message) + length, message_pool_tag));
    if (!message) return nullptr;
    message->stamp = queued_message_stamp;
    message->length = length;
    message->time = platform::the_clock().now();
    if (length != 0) std::memcpy(message->bytes(), bytes, length);
    return message;
  }
  static void free(queued_message* message) {
    if (!message) return;
    message->stamp = 0;
    pk::pool_free(message);
  }
};

NotificationQueue::NotificationQueue(std::shared_ptr<pk::user_event> event) : event_(std::move(event)) {}

NotificationQueue::~NotificationQueue() {
  for (queued_message* message : slots_) queued_message::free(message);
  stamp_ = 0;
}

void* NotificationQueue::operator new(std::size_t size) noexcept { return pk::pool_allocate(size, queue_pool_tag); }

void NotificationQueue::operator delete(void* memory) noexcept { pk::pool_free(memory); }

nt_status NotificationQueue::post(const std::uint8_t* bytes, std::uint32_t length) {
  queued_message* message = queued_message::make(bytes, length);
  if (!message) return common::status_insufficient_resources;
  queued_message* dropped = nullptr;
  {
    pk::spin_lock_guard guard(lock_);
    newest_ = (newest_ + 1) % notification_queue_bound;
    dropped = slots_[newest_];  // the oldest, when the ring is full
    slots_[newest_] = message;
    if (count_ < notification_queue_bound) ++count_;
    if (draining_ && held_ < count_) ++held_;
    if (dropped != nullptr && dropped == refused_) refused_ = nullptr;
    if (event_) ++announcing_;
  }
  queued_message::free(dropped);
  if (event_) {
    event_->set();
    pk::spin_lock_guard guard(lock_);
    --announcing_;
  }
  return common::status_success;
}

nt_status NotificationQueue::take(std::uint8_t* out, std::uint32_t capacity, std::uint32_t& length) {
  queued_message* message = nullptr;
  {
    pk::spin_lock_guard guard(lock_);
    // The client has waited and been woken since the held messages came:
    // this take begins its next drain, with them as the newest.
    if (held_ != 0 && event_ && announcing_ == 0 && !event_->is_set()) held_ = 0;
    if (count_ == held_) {
      // Nothing queued, or only what came during this drain: the drain
      // ends, and what it held is there for the next one.
      draining_ = false;
      held_ = 0;
      length = 0;
      return common::status_nothing_queued;
    }
    draining_ = true;
    std::uint32_t at = (newest_ + notification_queue_bound - held_) % notification_queue_bound;
    message = slots_[at];
    // Told its size before and still without the room: the caller has
    // stopped on it, and what came after it goes first.
    if (capacity < message->length && message == refused_ && held_ != 0) {
      held_ = 0;
      at = newest_;
      message = slots_[at];
    }
    length = message->length;
    if (capacity < message->length) {
      refused_ = message;
      return common::status_buffer_too_small;
    }
    if (message == refused_) refused_ = nullptr;
    // The held messages close the gap.
    for (std::uint32_t slot = at; slot != newest_; slot = (slot + 1) % notification_queue_bound)
      slots_[slot] = slots_[(slot + 1) % notification_queue_bound];
    slots_[newest_] = nullptr;
    newest_ = (newest_ + notification_queue_bound - 1) % notification_queue_bound;
    --count_;
  }
  if (length != 0) std::memcpy(out, message->bytes(), length);
  queued_message::free(message);
  return common::status_success;
}

nt_status notification_queue_factory::create_queue(FilterContext&, std::uint32_t event_handle,
                                                   std::unique_ptr<notification_queue>& queue) {
  std::shared_ptr<pk::user_event> event;
  if (event_handle != platform::null_handle)
    pk::reference_user_event(platform::current_process(), event_handle, event);  // failure: no event
  auto* made = new NotificationQueue(std::move(event));
  if (!made) return common::status_insufficient_resources;
  queue.reset(made);
  return common::status_success;
}

}  // namespace usb
