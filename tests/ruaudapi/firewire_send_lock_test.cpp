// The AV/C send lock between programs: a second sender waits for the first,
// a lock whose holder thread ended without releasing it is taken by the
// next sender, and a holder that keeps it past 5 s makes a sender give up.

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/ruaudapi/firewire_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/clock_fixture.h"

namespace ruaudapi_test {
namespace {

using namespace std::chrono_literals;
using yelt::test::eventually;
namespace objects = platform::objects;

// A program with one FireWire device object of its own.
struct sender {
  explicit sender(const char* name) : process(name) {}
  ~sender() {
    platform::process_scope scope(process);
    device.reset();
  }
  int open(const std::string& path) {
    platform::process_scope scope(process);
    device.reset(create_1394_audio_device());
    return device->open(path.c_str(), common::client_id_string, nullptr);
  }
  int send() {
    platform::process_scope scope(process);
    unsigned char command[] = {0x01, 0xFF};
    unsigned char code = 0;
    unsigned char response[8];
    int length = sizeof response;
    return device->send_avc_command(0, 0, 0, command, sizeof command, code, response, length);
  }
  platform::simulated_process process;
  firewire_ptr device;
};

// Threads of every program now waiting for the device's send lock.
std::uint32_t send_lock_waiters() {
  platform::handle lock = 0;
  if (objects::open_mutex(firewire_send_lock, lock) != platform::status_success) return 0;
  const std::uint32_t waiting = objects::waiter_count(lock);
  platform::close_handle(lock);
  return waiting;
}

// Another program's thread that takes the send lock and keeps it until it
// is let go; then it releases it, or (abandon) ends without doing so.
class lock_holder {
 public:
  explicit lock_holder(bool abandon) : process_("holder") {
    thread_ = std::thread([this, abandon] {
      platform::process_scope scope(process_);
      objects::create_mutex(firewire_send_lock, false, lock_);
      taken_ = objects::wait_one(lock_, 0) == platform::wait_signalled_0;
      while (!let_go_) std::this_thread::sleep_for(1ms);
      if (!abandon) objects::release_mutex(lock_);
    });
    eventually([this] { return taken_.load(); });
  }
  ~lock_holder() { end(); }
  bool taken() const { return taken_; }
  void end() {
    let_go_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  platform::simulated_process process_;
  platform::handle lock_ = 0;
  std::atomic<bool> taken_{false};
  std::atomic<bool> let_go_{false};
  std::thread thread_;
};

class SendLockTest : public FirewireTest {
 protected:
  void queue_final_answers(int count) { kernel_device->queue_polls(count, {common::status_success, 0x09, {1}, 1}); }
};

TEST_F(SendLockTest, SecondSenderWaitsForTheFirst) {
  sender a("A"), b("B");
  ASSERT_EQ(a.open(paths[0]), 0);
  ASSERT_EQ(b.open(paths[0]), 0);
  queue_final_answers(2);
  std::atomic<bool> in_first{false};
  std::atomic<bool> let_go{false};
  kernel_device->on_command([&] {
    if (in_first.exchange(true)) return;
    while (!let_go) std::this_thread::sleep_for(1ms);
  });

  std::atomic<int> first{-1}, second{-1};
  std::thread ta([&] { first = a.send(); });
  ASSERT_TRUE(eventually([&] { return in_first.load(); }));
  std::thread tb([&] { second = b.send(); });
  // B waits for the lock, not for the device: its command has not arrived.
  EXPECT_TRUE(eventually([] { return send_lock_waiters() == 1; }));
  EXPECT_EQ(kernel_device->count(common::ctrl_avc_command), 1);
  EXPECT_EQ(second, -1);
  let_go = true;
  ta.join();
  tb.join();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(kernel_device->count(common::ctrl_avc_command), 2);
}

TEST_F(SendLockTest, LockLeftByAnEndedHolderThreadIsTakenByTheNextSender) {
  sender b("B");
  ASSERT_EQ(b.open(paths[0]), 0);
  lock_holder holder(true);
  ASSERT_TRUE(holder.taken());
  holder.end();  // the holder thread ends and keeps the lock
  queue_final_answers(2);
  EXPECT_EQ(b.send(), 0);
  EXPECT_EQ(b.send(), 0);  // and it was released again
  EXPECT_EQ(kernel_device->count(common::ctrl_avc_command), 2);
}

TEST_F(SendLockTest, HolderPastFiveSecondsGives167) {
  yelt::test::ScopedVirtualClock clock;
  sender b("B");
  ASSERT_EQ(b.open(paths[0]), 0);
  lock_holder holder(false);
  ASSERT_TRUE(holder.taken());
  std::atomic<int> result{-1};
  std::thread tb([&] { result = b.send(); });
  ASSERT_TRUE(eventually([] { return send_lock_waiters() == 1; }));
  clock.advance_ms(4900);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(result, -1);  // still waiting
  ASSERT_TRUE(eventually([&] {
    clock.advance_ms(50);
    return result != -1;
  }));
  tb.join();
  EXPECT_EQ(result, ruapi_error_reset_mutex_timeout);
  EXPECT_EQ(kernel_device->count(common::ctrl_avc_command), 0);

  holder.end();
  queue_final_answers(1);
  EXPECT_EQ(b.send(), 0);
}

}  // namespace
}  // namespace ruaudapi_test
