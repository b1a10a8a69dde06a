/*
 * The table's static functions reach the one live fake through current, and a handle that is not
 * it gets an error code. create starts callbackThread, which sleeps until wakeAndWait raises
 * wakeRequests. It then calls the link's callback with the lock released, again while queue marks
 * messages that arrived during a call. receive hands out messages from the front, past the held
 * ones, so messages queued during a drain wait for the next drain. destroy and the destructor set
 * stopping and join the thread outside the lock.
 */
#include "tests/plugin/vendor/fake_sysex_channel.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vendor_test {

namespace {
// The single fake the table's functions act on: set by the constructor, cleared by the destructor.
FakeSysexChannel* current = nullptr;
}

FakeSysexChannel::FakeSysexChannel() { current = this; }

FakeSysexChannel::~FakeSysexChannel() {
  {
    std::lock_guard<std::mutex> guard(lock);
    stopping = true;
  }
  changed.notify_all();
  // Joined without the lock, since the callback thread must take the lock to finish its pass.
  if (thread.joinable()) thread.join();
  current = nullptr;
}

VendorIO::SysexChannelApi FakeSysexChannel::api() {
  VendorIO::SysexChannelApi table;
  table.create = &FakeSysexChannel::create;
  table.destroy = &FakeSysexChannel::destroy;
  table.send = &FakeSysexChannel::send;
  table.receive = &FakeSysexChannel::receive;
  table.getInfo = &FakeSysexChannel::getInfo;
  return table;
}

FakeSysexChannel* FakeSysexChannel::live(vsapi_session* handle) {
  // A stale or foreign handle gives nullptr, so each caller answers an error code instead of
  // touching it.
  auto* fake = reinterpret_cast<FakeSysexChannel*>(handle);
  return fake == current ? fake : nullptr;
}

vsapi_session* FakeSysexChannel::create(ZOVOZUZ_callback callback, std::uintptr_t user) {
  FakeSysexChannel* fake = current;
  // refuseCreate is read before the lock is taken.
  if (fake == nullptr || fake->refuseCreate) return nullptr;
  std::lock_guard<std::mutex> guard(fake->lock);
  // A second create while the callback thread still runs fails.
  if (fake->thread.joinable()) return nullptr;  // one channel at a time
  fake->created = true;
  fake->stopping = false;
  fake->callback = callback;
  fake->user = user;
  fake->thread = std::thread([fake] { fake->callbackThread(); });
  return reinterpret_cast<vsapi_session*>(fake);
}

void FakeSysexChannel::callbackThread() {
  std::unique_lock<std::mutex> guard(lock);
  for (;;) {
    // Sleeps until stopping, or until a wake request is newer than the last finished pass.
    changed.wait(guard, [this] { return stopping || wakeRequests > passesDone; });
    if (stopping) return;
    // Only requests up to here count as served; one made during this pass leaves wakeRequests
    // above passesDone and starts another pass.
    const int pass = wakeRequests;
    do {
      queuedDuringCallback = false;
      inCallback = true;
      readsThisCallback = 0;
      // Released around the call because the callback's receive and send take this same lock.
      guard.unlock();
      callback(reinterpret_cast<vsapi_session*>(this), user);
      guard.lock();
      inCallback = false;
    } while (queuedDuringCallback && !stopping);
    passesDone = pass;
    changed.notify_all();
  }
}

void FakeSysexChannel::destroy(vsapi_session* handle) {
  FakeSysexChannel* fake = live(handle);
  if (fake == nullptr) return;
  {
    std::lock_guard<std::mutex> guard(fake->lock);
    // Destroying a handle that is no longer created is recorded as use after destroy.
    if (!fake->created) fake->afterDestroy = true;
    fake->created = false;
    fake->stopping = true;
    ++fake->destroys;
  }
  fake->changed.notify_all();
  // Like the library: a callback in progress runs to its end first.
  if (fake->thread.joinable()) fake->thread.join();
}

int FakeSysexChannel::send(vsapi_session* handle, int length, unsigned char* bytes) {
  FakeSysexChannel* fake = live(handle);
  if (fake == nullptr) return 6;
  std::lock_guard<std::mutex> guard(fake->lock);
  // A send between destroy and the next create is recorded and refused.
  if (!fake->created) {
    fake->afterDestroy = true;
    return 6;
  }
  fake->sentMessages.emplace_back(bytes, bytes + length);
  return 0;
}

int FakeSysexChannel::receive(vsapi_session* handle, int* length, unsigned char* bytes) {
  FakeSysexChannel* fake = live(handle);
  if (fake == nullptr) return 6;
  std::function<void(int)> hook;
  int readsSoFar = 0;
  {
    std::lock_guard<std::mutex> guard(fake->lock);
    // The hook and the count are copied under the lock and the hook runs without it, so the hook
    // can call queue without deadlocking.
    hook = fake->readHook;
    readsSoFar = fake->readCount;
  }
  if (hook) hook(readsSoFar);
  std::lock_guard<std::mutex> guard(fake->lock);
  if (!fake->created) {
    fake->afterDestroy = true;
    return 6;
  }
  ++fake->readCount;
  // Counted per callback call; past kReadLimit a read answers nothing queued, so a looping reader
  // ends.
  if (++fake->readsThisCallback > kReadLimit) return VendorIO::kChannelNothingQueued;
  if (fake->failingReads) return *fake->failingReads;
  // Only held messages remain, so this drain ends and they become readable on the next one.
  // Example: queuing A then B gives [B, A], and a read returns B. C queued mid-drain gives [C, A]
  // with held 1, and the next read returns A. The read after that sees size 1 == held and answers
  // nothing queued, resetting held.
  if (fake->messages.size() == fake->held) {
    fake->draining = false;
    fake->held = 0;
    return VendorIO::kChannelNothingQueued;
  }
  fake->draining = true;
  const auto newest = fake->messages.begin() + static_cast<std::ptrdiff_t>(fake->held);
  // A message longer than the reader's buffer is refused and stays queued.
  if (static_cast<int>(newest->size()) > *length) return VendorIO::kChannelTooSmall;
  std::memcpy(bytes, newest->data(), newest->size());
  *length = static_cast<int>(newest->size());
  fake->messages.erase(newest);
  return 0;
}

int FakeSysexChannel::getInfo(vsapi_session* handle, int type, void* out) {
  FakeSysexChannel* fake = live(handle);
  if (fake == nullptr) return 6;
  std::lock_guard<std::mutex> guard(fake->lock);
  if (type == zovozuz_info_framework_version) {
    if (fake->driverInfoAnswer != 0) return fake->driverInfoAnswer;
    // 64 zeroed bytes with the text cut to fit; out must hold 64 bytes.
    char text[64] = {};
    std::memcpy(text, fake->driverText.data(), std::min<std::size_t>(fake->driverText.size(), sizeof text));
    std::memcpy(out, text, sizeof text);
    return 0;
  }
  if (type == zovozuz_info_device_release) {
    if (fake->releaseAnswer != 0) return fake->releaseAnswer;
    std::memcpy(out, &fake->release, sizeof fake->release);
    return 0;
  }
  return 87;
}

void FakeSysexChannel::queue(std::vector<std::uint8_t> message) {
  std::lock_guard<std::mutex> guard(lock);
  // The newest goes to the front; during a drain it counts as held, so this drain does not return
  // it.
  messages.push_front(std::move(message));
  if (draining) ++held;
  // Makes the callback thread call the callback once more after the current call.
  if (inCallback) queuedDuringCallback = true;
}

void FakeSysexChannel::beforeEachRead(std::function<void(int)> hook) {
  std::lock_guard<std::mutex> guard(lock);
  readHook = std::move(hook);
}

bool FakeSysexChannel::wakeAndWait() {
  std::unique_lock<std::mutex> guard(lock);
  // Fails when no channel thread runs or it is stopping.
  if (!thread.joinable() || stopping) return false;
  const int pass = ++wakeRequests;
  changed.notify_all();
  // True only when the requested pass finished, not when stopping ended the wait or ten seconds
  // passed.
  return changed.wait_for(guard, std::chrono::seconds(10), [&] { return passesDone >= pass || stopping; }) &&
         passesDone >= pass;
}

void FakeSysexChannel::failReadsWith(int code) {
  std::lock_guard<std::mutex> guard(lock);
  failingReads = code;
}

std::vector<std::vector<std::uint8_t>> FakeSysexChannel::sent() const {
  std::lock_guard<std::mutex> guard(lock);
  return sentMessages;
}

std::size_t FakeSysexChannel::queued() const {
  std::lock_guard<std::mutex> guard(lock);
  return messages.size();
}

int FakeSysexChannel::reads() const {
  std::lock_guard<std::mutex> guard(lock);
  return readCount;
}

bool FakeSysexChannel::usedAfterDestroy() const {
  std::lock_guard<std::mutex> guard(lock);
  return afterDestroy;
}

bool FakeSysexChannel::isCreated() const {
  std::lock_guard<std::mutex> guard(lock);
  return created;
}

int FakeSysexChannel::destroyCount() const {
  std::lock_guard<std::mutex> guard(lock);
  return destroys;
}

}  // namespace vendor_test
