/*
 * Tests for the system-exclusive channel API, run against the fake kernel device of the API
 * fixture. A channel is made with a callback and a user value; messages queued on the fake wake
 * that callback on the channel's own thread, and the callback drains them with recv. Sends land in
 * the fake's record of sent bytes, and get_info results are checked against the same values read
 * through other device objects. Destroyed, null and foreign handles must answer 6 without being
 * read. Later tests check a channel created inside another simulated program, destroy racing live
 * calls, and a message that arrives as the channel's thread starts.
 */
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/process.h"
#include "platform/core/thread.h"
#include "tests/ruaudapi/api_fixture.h"

namespace {

using ruaudapi_test::ApiTest;
using ruaudapi_test::device_ptr;
using ruaudapi_test::usb_device_ptr;

// Shared with the callback through the user value; the counters are atomic because the callback
// runs on the channel's thread, and drain is set before the channel exists.
struct callback_record {
  std::atomic<int> calls{0};
  std::atomic<int> read{0};
  bool drain = false;
};

// Recovers the record from the user value, then drains with recv until it returns nonzero; one
// wake can therefore read several messages, which is why three messages may take one to three
// calls.
void count_and_maybe_drain(vsapi_session* handle, std::uintptr_t user) {
  auto* record = reinterpret_cast<callback_record*>(user);
  record->calls.fetch_add(1);
  if (!record->drain) return;
  for (;;) {
    unsigned char bytes[128];
    // Reset on every pass because recv writes the received message's size back into length.
    int length = sizeof bytes;
    if (ZOVOZUZ_recv_sysex(handle, &length, bytes) != 0) break;
    record->read.fetch_add(1);
  }
}

// Polls every 2 ms and returns false once 10 s of steady-clock time have passed without done()
// turning true.
bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

using ChannelTest = ApiTest;

TEST_F(ChannelTest, QueuedMessagesWakeTheCallbackWhichDrainsThemAll) {
  callback_record record;
  record.drain = true;
  vsapi_session* channel = ZOVOZUZ_create(count_and_maybe_drain, reinterpret_cast<std::uintptr_t>(&record));
  ASSERT_NE(channel, nullptr);
  for (unsigned char n = 1; n <= 3; ++n) kernel_device->workers_fake.queue_message({0xF0, n, 0xF7});
  EXPECT_TRUE(wait_until([&] { return record.read.load() == 3; }));
  // Both bounds hold however the three wakes merge: at least one call, and at most one per
  // message.
  EXPECT_GE(record.calls.load(), 1);
  EXPECT_LE(record.calls.load(), 3);
  unsigned char bytes[16];
  int length = sizeof bytes;
  // After the callback has drained the queue, a direct recv finds nothing queued.
  EXPECT_EQ(ZOVOZUZ_recv_sysex(channel, &length, bytes), ruapi_error_nothing_queued);
  ZOVOZUZ_destroy(channel);
}

TEST_F(ChannelTest, SendsAndReadsTheTwoIdentityValues) {
  vsapi_session* channel = ZOVOZUZ_create(nullptr, 0);
  ASSERT_NE(channel, nullptr);
  unsigned char request[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  EXPECT_EQ(ZOVOZUZ_send_sysex(channel, sizeof request, request), 0);
  EXPECT_EQ(kernel_device->workers_fake.sent, std::vector<std::uint8_t>(request, request + sizeof request));

  device_ptr probe(create_audio_device());
  ASSERT_EQ(probe->open(paths[0].c_str(), common::client_id_string, nullptr), 0);
  driver_info driver{};
  ASSERT_EQ(probe->get_driver_info(&driver), 0);
  char version[64];
  // Prefilled so that the comparison over all 64 bytes also catches any byte get_info leaves
  // unwritten.
  std::memset(version, '#', sizeof version);
  EXPECT_EQ(ZOVOZUZ_get_info(channel, zovozuz_info_framework_version, version), 0);
  EXPECT_EQ(std::memcmp(version, driver.framework_version, sizeof version), 0);

  usb_device_ptr usb = open_usb();
  device_info_usb usb_info{};
  ASSERT_EQ(usb->get_info(&usb_info), 0);
  std::uint16_t release = 0;
  EXPECT_EQ(ZOVOZUZ_get_info(channel, zovozuz_info_device_release, &release), 0);
  EXPECT_EQ(release, usb_info.device_release);

  // An unknown selector is an invalid parameter, and a known selector with a null output buffer is
  // a null argument.
  EXPECT_EQ(ZOVOZUZ_get_info(channel, 3, version), ruapi_error_invalid_parameter);
  EXPECT_EQ(ZOVOZUZ_get_info(channel, 1, nullptr), ruapi_error_null_argument);
  ZOVOZUZ_destroy(channel);
}

TEST_F(ChannelTest, DestroyedOrForeignHandlesAnswerSixWithoutBeingRead) {
  vsapi_session* channel = ZOVOZUZ_create(nullptr, 0);
  ASSERT_NE(channel, nullptr);
  ZOVOZUZ_destroy(channel);
  // A freed channel and bytes that never were one: ASan would see any read.
  std::vector<vsapi_session*> handles{channel, nullptr};
  // A live one-byte allocation that was never a channel, so reading any channel field through it
  // would overrun it.
  auto* never = static_cast<vsapi_session*>(::operator new(1));
  handles.push_back(never);
  for (vsapi_session* handle : handles) {
    unsigned char bytes[8] = {0xF0, 0xF7};
    int length = sizeof bytes;
    EXPECT_EQ(ZOVOZUZ_send_sysex(handle, 2, bytes), 6);
    EXPECT_EQ(ZOVOZUZ_recv_sysex(handle, &length, bytes), 6);
    EXPECT_EQ(ZOVOZUZ_get_info(handle, 1, bytes), 6);
    // Destroy is also called on each of these handles and must return without touching them,
    // including the second destroy of the freed channel.
    ZOVOZUZ_destroy(handle);
  }
  ::operator delete(never);
}

TEST_F(ChannelTest, DestroyWhileOtherThreadsSendAndReceive) {
  callback_record record;
  vsapi_session* channel = ZOVOZUZ_create(count_and_maybe_drain, reinterpret_cast<std::uintptr_t>(&record));
  ASSERT_NE(channel, nullptr);
  std::atomic<bool> gone{false};
  std::atomic<int> calls{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 3; ++t) {
    clients.emplace_back([&, t] {
      while (!gone.load()) {
        unsigned char bytes[16] = {0xF0, 0x01, 0xF7};
        int length = sizeof bytes;
        // Thread 0 sends, thread 1 receives and thread 2 reads info, each until a call answers 6.
        const int answer = t == 0 ? ZOVOZUZ_send_sysex(channel, 3, bytes)
                                  : t == 1 ? ZOVOZUZ_recv_sysex(channel, &length, bytes)
                                           : ZOVOZUZ_get_info(channel, 2, bytes);
        calls.fetch_add(1);
        if (answer == 6) break;
      }
    });
  }
  // Waits until the calls are well under way, so that destroy races calls in flight; the wait's
  // result is not checked.
  wait_until([&] { return calls.load() > 30; });
  ZOVOZUZ_destroy(channel);
  // Each client leaves its loop only on a 6 answer, so these joins return only if every call made
  // after destroy answers 6.
  for (auto& client : clients) client.join();
  gone = true;
  unsigned char bytes[4] = {};
  EXPECT_EQ(ZOVOZUZ_send_sysex(channel, 1, bytes), 6);
}

// A channel made by another program: its thread acts for that program, so
// its callback reads through the program's own device handle; a surprise
// removal makes its calls fail with the kernel's codes, and it still ends.
TEST_F(ChannelTest, ChannelOfASecondProgramOutlivesItsDevice) {
  platform::simulated_process plugin("plug-in");
  // Handle count of the test's own process before creation, to show later that the channel's
  // handles go to the plug-in instead.
  const std::size_t handles_before = platform::simulated_process::real().handles().count();
  callback_record record;
  record.drain = true;
  vsapi_session* channel = nullptr;
  {
    platform::process_scope scope(plugin);
    channel = ZOVOZUZ_create(count_and_maybe_drain, reinterpret_cast<std::uintptr_t>(&record));
  }
  ASSERT_NE(channel, nullptr);
  EXPECT_GT(plugin.handles().count(), 0u);  // the program holds the device, not the test
  EXPECT_EQ(platform::simulated_process::real().handles().count(), handles_before);

  for (unsigned char n = 1; n <= 3; ++n) kernel_device->workers_fake.queue_message({0xF0, n, 0xF7});
  EXPECT_TRUE(wait_until([&] { return record.read.load() == 3; }));
  {
    platform::process_scope scope(plugin);
    unsigned char request[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    EXPECT_EQ(ZOVOZUZ_send_sysex(channel, sizeof request, request), 0);
    std::uint16_t release = 0;
    EXPECT_EQ(ZOVOZUZ_get_info(channel, zovozuz_info_device_release, &release), 0);
    // The release the fake device reports, read through the plug-in's device handle.
    EXPECT_EQ(release, 0x0100);
  }

  ASSERT_EQ(machine->pnp().surprise_remove(ruaudapi_test::usb_instance("SERIAL01")), common::status_success);
  {
    platform::process_scope scope(plugin);
    unsigned char bytes[16] = {0xF0, 0x01, 0xF7};
    int length = sizeof bytes;
    // After removal the handle is still a live channel, so its calls fail with codes from the
    // device, neither 0 nor 6.
    const int sent = ZOVOZUZ_send_sysex(channel, 3, bytes);
    EXPECT_NE(sent, 0);
    EXPECT_NE(sent, 6);
    const int received = ZOVOZUZ_recv_sysex(channel, &length, bytes);
    EXPECT_NE(received, 0);
    EXPECT_NE(received, 6);
    ZOVOZUZ_destroy(channel);
    EXPECT_EQ(ZOVOZUZ_send_sysex(channel, 3, bytes), 6);
  }
  // Destroy released every handle the channel had opened in the plug-in.
  EXPECT_EQ(plugin.handles().count(), 0u);
}

// A message that arrives the moment the notification thread exists reaches
// a callback that can already read it.
TEST_F(ChannelTest, CallbackAtTheThreadsFirstWakeFindsTheChannelLive) {
  struct first_read {
    std::atomic<int> answer{-1};
  } read;
  auto callback = [](vsapi_session* handle, std::uintptr_t user) {
    unsigned char bytes[16];
    int length = sizeof bytes;
    const int answer = ZOVOZUZ_recv_sysex(handle, &length, bytes);
    int unset = -1;
    reinterpret_cast<first_read*>(user)->answer.compare_exchange_strong(unset, answer);
  };
  // Holds create back right after its thread starts until the callback ran.
  struct message_at_thread_start : platform::thread_start_hook {
    decltype(kernel_device) device = nullptr;
    first_read* read = nullptr;
    // Lets every thread start; only the start of the channel's thread is acted on.
    bool allow(const std::string&) override { return true; }
    void started(const std::string& name) override {
      if (name != "sysex channel") return;
      // Queues a message and holds create back until the callback has recorded its first recv
      // answer.
      device->workers_fake.queue_message({0xF0, 0x01, 0xF7});
      wait_until([&] { return read->answer.load() != -1; });
    }
  } hook;
  hook.device = kernel_device;
  hook.read = &read;
  platform::set_thread_start_hook(&hook);
  vsapi_session* channel = ZOVOZUZ_create(callback, reinterpret_cast<std::uintptr_t>(&read));
  // Cleared right after create so that threads started later are not held.
  platform::set_thread_start_hook(nullptr);
  ASSERT_NE(channel, nullptr);
  // 0 means the callback's recv at the thread's first wake succeeded, so the channel was usable
  // before create returned.
  EXPECT_EQ(read.answer.load(), 0);
  ZOVOZUZ_destroy(channel);
}

TEST(ChannelWithoutDevice, CreateAnswersNullAndCallsNothing) {
  // Only a machine, without the API fixture's device, so there is nothing for create to open.
  yelt::test::ScopedMachine machine;
  callback_record record;
  EXPECT_EQ(ZOVOZUZ_create(count_and_maybe_drain, reinterpret_cast<std::uintptr_t>(&record)), nullptr);
  EXPECT_EQ(record.calls.load(), 0);
}

}  // namespace
