// A scripted system-exclusive channel in place of the device API library:
// its table hands the link this channel, keeps what the link sends, queues
// what the "interface" sends (read back newest first, a message too long for
// the reader's buffer answers 122 and stays, and a drain of reads hands out
// only what was queued when it began, as the kernel's queue does), and runs
// the link's callback on a thread of its own that destroy joins, like the
// library: a message queued while the callback runs calls it once more, as
// the library's event does. One fake at a time (the table's functions find it
// through a static pointer). Its lock is held only inside its own calls.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugin/core/device/SysexChannelApi.h"

namespace vendor_test {

class FakeSysexChannel {
public:
  FakeSysexChannel();
  ~FakeSysexChannel();

  // The table for VendorIONative; create fails while `refuseCreate`.
  VendorIO::SysexChannelApi api();

  // The interface sends a message; it waits in the queue until read.
  void queue(std::vector<std::uint8_t> message);
  // Runs before every read with the count of reads so far, outside the
  // fake's lock: the interface sending while the link reads.
  void beforeEachRead(std::function<void(int reads)> hook);
  // Wakes the callback thread once and waits until that pass has ended.
  bool wakeAndWait();
  // Every read answers this code from now on (a removed interface).
  void failReadsWith(int code);

  std::vector<std::vector<std::uint8_t>> sent() const;
  std::size_t queued() const;
  int reads() const;
  bool usedAfterDestroy() const;
  bool isCreated() const;
  int destroyCount() const;

  bool refuseCreate = false;
  int driverInfoAnswer = 0;
  std::string driverText = "3.1.4 test framework";
  int releaseAnswer = 0;
  std::uint16_t release = 0x2000;

  // Reads of one callback beyond this count answer "nothing queued": a
  // runaway loop ends.
  static constexpr int kReadLimit = 10000;

private:
  static vsapi_session* create(ZOVOZUZ_callback callback, std::uintptr_t user);
  static void destroy(vsapi_session* handle);
  static int send(vsapi_session* handle, int length, unsigned char* bytes);
  static int receive(vsapi_session* handle, int* length, unsigned char* bytes);
  static int getInfo(vsapi_session* handle, int type, void* out);
  static FakeSysexChannel* live(vsapi_session* handle);
  void callbackThread();

  mutable std::mutex lock;
  std::condition_variable changed;
  bool created = false;
  bool stopping = false;
  int destroys = 0;
  bool afterDestroy = false;
  ZOVOZUZ_callback callback = nullptr;
  std::uintptr_t user = 0;
  std::deque<std::vector<std::uint8_t>> messages;  // newest at the front
  bool draining = false;
  std::size_t held = 0;  // the newest ones came during the drain
  bool inCallback = false;
  int readsThisCallback = 0;
  bool queuedDuringCallback = false;
  std::function<void(int)> readHook;
  std::vector<std::vector<std::uint8_t>> sentMessages;
  std::optional<int> failingReads;
  int readCount = 0;
  int wakeRequests = 0;
  int passesDone = 0;
  std::thread thread;
};

}  // namespace vendor_test
