// Notification queues: newest first, a message too large for the caller
// stays queued, the bound per session, the session's event, and the
// device's list reaching every registered queue.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/core/process.h"
#include "platform/kernel/user_event.h"
#include "platform/kernel/pool.h"
#include "platform/objects/objects.h"
#include "tests/support/machine_fixture.h"
#include "tests/usb/device_fixture.h"
#include "usb/notification_queue.h"
#include "usb/notification_queue_list.h"

namespace usb_test {
namespace {

using namespace common;
using bytes = std::vector<std::uint8_t>;

struct taken {
  nt_status status;
  bytes message;
};

taken take(usb::notification_queue& queue, std::uint32_t capacity = 64) {
  bytes out(capacity);
  std::uint32_t length = 0xDEAD;
  const nt_status status = queue.take(out.data(), capacity, length);
  out.resize(status == status_success ? length : 0);
  if (status == status_nothing_queued) {
    EXPECT_EQ(length, 0u);
  }
  return {status, out};
}

void post(usb::notification_queue& queue, const bytes& message) {
  ASSERT_EQ(queue.post(message.data(), static_cast<std::uint32_t>(message.size())), status_success);
}

bytes numbered(std::uint32_t n) { return {0xF0, static_cast<std::uint8_t>(n >> 7), static_cast<std::uint8_t>(n & 0x7F), 0xF7}; }

TEST(NotificationQueue, HandsOutNewestFirstAndKeepsWhatDoesNotFit) {
  usb::NotificationQueue queue(nullptr);
  const bytes older{0xF0, 0x01, 0xF7};
  bytes newer(20, 0x22);
  post(queue, older);
  post(queue, newer);

  std::uint32_t length = 0;
  std::uint8_t room[16];
  EXPECT_EQ(queue.take(room, sizeof room, length), status_buffer_too_small);
  taken a = take(queue, 20);
  EXPECT_EQ(a.status, status_success);
  EXPECT_EQ(a.message, newer);
  a = take(queue, 3);
  EXPECT_EQ(a.status, status_success);
  EXPECT_EQ(a.message, older);
  EXPECT_EQ(take(queue).status, status_nothing_queued);
}

// A client that reads until nothing is queued and reverses each drain.
struct draining_client {
  std::vector<bytes> in_order;
  std::vector<bytes> drain;
  bool in_drain = false;
  // One take; false when it ended the drain.
  bool read(usb::notification_queue& queue) {
    const taken t = take(queue);
    if (t.status == status_success) {
      drain.push_back(t.message);
      in_drain = true;
      return true;
    }
    EXPECT_EQ(t.status, status_nothing_queued);
    in_order.insert(in_order.end(), drain.rbegin(), drain.rend());
    drain.clear();
    in_drain = false;
    return false;
  }
  // Ends the drain under way, then reads what it held.
  void finish(usb::notification_queue& queue) {
    while (read(queue)) {
    }
    while (read(queue)) {
    }
  }
};

TEST(NotificationQueue, ADrainHandsOutOnlyWhatWasQueuedWhenItBegan) {
  usb::NotificationQueue queue(nullptr);
  post(queue, numbered(1));
  post(queue, numbered(2));
  EXPECT_EQ(take(queue).message, numbered(2));
  post(queue, numbered(3));  // during the drain: held for the next
  EXPECT_EQ(take(queue).message, numbered(1));
  post(queue, numbered(4));
  EXPECT_EQ(take(queue).status, status_nothing_queued);
  EXPECT_EQ(take(queue).message, numbered(4));
  EXPECT_EQ(take(queue).message, numbered(3));
  EXPECT_EQ(take(queue).status, status_nothing_queued);
  EXPECT_EQ(take(queue).status, status_nothing_queued);

  // A message too large for the buffer begins the drain as well.
  post(queue, numbered(5));
  std::uint32_t length = 0;
  std::uint8_t room[2];
  EXPECT_EQ(queue.take(room, sizeof room, length), status_buffer_too_small);
  post(queue, numbered(6));
  EXPECT_EQ(take(queue).message, numbered(5));
  EXPECT_EQ(take(queue).status, status_nothing_queued);
  EXPECT_EQ(take(queue).message, numbered(6));
}

TEST(NotificationQueue, AReversingReaderGetsEveryMessageInOrderWhateverTheInterleaving) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    usb::NotificationQueue queue(nullptr);
    std::mt19937 random(seed);
    draining_client client;
    std::uint32_t posted = 0;
    constexpr std::uint32_t kMessages = 150;  // below the bound: nothing dropped
    while (posted < kMessages) {
      if (random() % 3 != 0) post(queue, numbered(posted++));
      else client.read(queue);
    }
    client.finish(queue);
    ASSERT_EQ(client.in_order.size(), kMessages) << "seed " << seed;
    for (std::uint32_t n = 0; n < kMessages; ++n) ASSERT_EQ(client.in_order[n], numbered(n)) << "seed " << seed;
  }
}

// A queue with its session's auto-reset event, which the client waits on.
class WakingQueue : public yelt::test::MachineTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::objects::create_event("", platform::objects::event_reset::automatic, false, event_), 0u);
    std::shared_ptr<platform::kernel::user_event> reference;
    ASSERT_EQ(platform::kernel::reference_user_event(platform::current_process(), event_, reference), 0u);
    queue_ = std::make_unique<usb::NotificationQueue>(std::move(reference));
  }
  void TearDown() override {
    queue_.reset();
    platform::close_handle(event_);
  }
  // The client's wait: true when the event woke it.
  bool wake() { return platform::objects::wait_one(event_, 0) == platform::wait_signalled_0; }

  platform::handle event_ = 0;
  std::unique_ptr<usb::NotificationQueue> queue_;
};

TEST_F(WakingQueue, AClientTakingOneMessagePerWakeIsNeverBehind) {
  for (std::uint32_t n = 0; n < 20; ++n) {
    post(*queue_, numbered(n));
    ASSERT_TRUE(wake()) << n;
    const taken t = take(*queue_);
    ASSERT_EQ(t.status, status_success) << n;
    ASSERT_EQ(t.message, numbered(n));
  }
  EXPECT_EQ(take(*queue_).status, status_nothing_queued);
}

TEST_F(WakingQueue, AReversingClientThatWaitsBetweenDrainsGetsEveryMessageInOrder) {
  for (unsigned seed = 1; seed <= 100; ++seed) {
    std::mt19937 random(seed);
    draining_client client;
    std::uint32_t posted = 0;
    constexpr std::uint32_t kMessages = 150;
    while (posted < kMessages) {
      if (random() % 3 != 0) {
        post(*queue_, numbered(posted++));
        continue;
      }
      // A new drain begins only after the event woke the client.
      if (!client.in_drain && !wake()) continue;
      client.read(*queue_);
    }
    while (client.in_drain) client.read(*queue_);
    while (wake()) {
      while (client.read(*queue_)) {
      }
    }
    ASSERT_EQ(client.in_order.size(), kMessages) << "seed " << seed;
    for (std::uint32_t n = 0; n < kMessages; ++n) ASSERT_EQ(client.in_order[n], numbered(n)) << "seed " << seed;
  }
}

// A client that stops on 0xC0000023 is told the size; the messages that
// came after the large one still reach it, with or without an event.
TEST_F(WakingQueue, AMessageTooLargeNeverHoldsTheLaterOnes) {
  usb::NotificationQueue polled(nullptr);
  for (usb::NotificationQueue* queue : {queue_.get(), &polled}) {
    const bytes large(20, 0x33);
    post(*queue, large);
    std::uint8_t room[16];
    std::uint32_t length = 0;
    EXPECT_EQ(queue->take(room, sizeof room, length), status_buffer_too_small);
    EXPECT_EQ(length, 20u);
    post(*queue, numbered(1));
    post(*queue, numbered(2));
    wake();
    EXPECT_EQ(take(*queue, 16).message, numbered(2));
    EXPECT_EQ(take(*queue, 16).message, numbered(1));
    EXPECT_EQ(queue->take(room, sizeof room, length), status_buffer_too_small);
    // With the room it was told, the large one comes, and the drain ends.
    EXPECT_EQ(take(*queue, 20).message, large);
    EXPECT_EQ(take(*queue).status, status_nothing_queued);
    EXPECT_EQ(take(*queue).status, status_nothing_queued);
  }
}

TEST(NotificationQueue, AFullRingDuringADrainLosesTheOldestAndKeepsTheOrder) {
  usb::NotificationQueue queue(nullptr);
  draining_client client;
  for (std::uint32_t n = 0; n < 10; ++n) post(queue, numbered(n));
  ASSERT_TRUE(client.read(queue));  // 9
  const std::uint32_t sent = 10 + usb::notification_queue_bound;
  for (std::uint32_t n = 10; n < sent; ++n) post(queue, numbered(n));
  client.finish(queue);
  // The ring kept the newest: every message of the first drain but the
  // one read went, and the rest came in order.
  ASSERT_EQ(client.in_order.size(), 1u + usb::notification_queue_bound);
  EXPECT_EQ(client.in_order[0], numbered(9));
  for (std::uint32_t i = 1; i < client.in_order.size(); ++i) EXPECT_EQ(client.in_order[i], numbered(9 + i)) << i;
}

TEST(NotificationQueue, KeepsTheNewestMessagesOfASessionThatDoesNotRead) {
  const std::int64_t pool_before = platform::kernel::pool_outstanding();
  {
    usb::NotificationQueue queue(nullptr);
    const std::uint32_t sent = usb::notification_queue_bound + 44;
    for (std::uint32_t n = 0; n < sent; ++n) post(queue, numbered(n));
    // The oldest went; reading still starts at the newest and ends at the
    // oldest kept, and the ring keeps working after it wrapped.
    for (std::uint32_t n = sent; n-- > sent - usb::notification_queue_bound;) {
      const taken t = take(queue);
      ASSERT_EQ(t.status, status_success) << n;
      ASSERT_EQ(t.message, numbered(n));
    }
    EXPECT_EQ(take(queue).status, status_nothing_queued);
    post(queue, numbered(1));
    post(queue, numbered(2));
    EXPECT_EQ(take(queue).message, numbered(2));
    // One message left queued goes with the queue.
  }
  EXPECT_EQ(platform::kernel::pool_outstanding(), pool_before);
}

TEST(NotificationQueue, AMessageWithoutMemoryIsLostForThatQueueOnly) {
  usb::NotificationQueue first(nullptr), second(nullptr);
  usb::notification_queue_list list;
  list.link(&first);
  list.link(&second);
  const bytes message{0xF0, 0x33, 0xF7};
  platform::kernel::pool_fail_nth_allocation(1);
  list.broadcast(message.data(), static_cast<std::uint32_t>(message.size()));
  platform::kernel::pool_fail_nth_allocation(0);
  EXPECT_EQ(take(first).status, status_nothing_queued);
  EXPECT_EQ(take(second).message, message);
  list.unlink(&first);
  list.unlink(&second);
}

TEST_F(DeviceTest, TheCallersEventIsSetAndAnUnusableHandleLeavesNone) {
  usb::FilterContext& context = *device->find_session(session->session_id());
  platform::simulated_process client("client");
  platform::process_scope scope(client);
  platform::handle event = 0, mutex = 0;
  ASSERT_EQ(platform::objects::create_event("", platform::objects::event_reset::automatic, false, event), 0u);
  ASSERT_EQ(platform::objects::create_mutex("", false, mutex), 0u);

  usb::notification_queue_factory factory;
  struct row {
    platform::handle given;
    bool has_event;
  } rows[] = {{event, true}, {0, false}, {mutex, false}, {0x7777, false}};
  for (const row& r : rows) {
    std::unique_ptr<usb::notification_queue> queue;
    ASSERT_EQ(factory.create_queue(context, r.given, queue), status_success);
    ASSERT_TRUE(queue) << r.given;
    EXPECT_EQ(static_cast<usb::NotificationQueue&>(*queue).has_event(), r.has_event) << r.given;
  }

  std::unique_ptr<usb::notification_queue> queue;
  ASSERT_EQ(factory.create_queue(context, event, queue), status_success);
  EXPECT_EQ(platform::objects::wait_one(event, 0), platform::wait_timeout);
  post(*queue, {0xF0, 0xF7});
  EXPECT_EQ(platform::objects::wait_one(event, 0), platform::wait_signalled_0);
  // The reference holds the event after the client's handle went.
  ASSERT_TRUE(platform::close_handle(event));
  post(*queue, {0xF0, 0xF7});

  platform::kernel::pool_fail_nth_allocation(1);
  std::unique_ptr<usb::notification_queue> none;
  EXPECT_EQ(factory.create_queue(context, event, none),
            status_insufficient_resources);
  platform::kernel::pool_fail_nth_allocation(0);
  EXPECT_FALSE(none);
}

TEST(NotificationQueueList, ReachesEveryLinkedQueueOnly) {
  usb::NotificationQueue a(nullptr), b(nullptr), gone(nullptr);
  usb::notification_queue_list list;
  const bytes lost{0xF0, 0x01, 0xF7}, message{0xF0, 0x02, 0xF7};
  list.broadcast(lost.data(), 3);  // no queue: nothing to do
  for (auto* q : {&a, &b, &gone}) list.link(q);
  list.unlink(&gone);
  list.broadcast(message.data(), 3);
  for (auto* q : {&a, &b}) {
    EXPECT_EQ(take(*q).message, message);
    EXPECT_EQ(take(*q).status, status_nothing_queued);
  }
  EXPECT_EQ(take(gone).status, status_nothing_queued);
  list.unlink(&a);
  list.unlink(&b);
}

}  // namespace
}  // namespace usb_test
