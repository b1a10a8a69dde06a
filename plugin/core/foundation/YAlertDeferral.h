// Alerts wait while their thread holds one of the plug-in's locks. An
// alert's modal loop under a lock would stall every thread that waits for
// that lock (the host's audio and parameter threads, the device thread) as
// long as the user leaves the alert open. Code that takes such a lock holds
// a YAlertDeferral meanwhile (YLockGuard does both); an alert raised then
// waits in its thread's own queue and is posted to the message thread when
// the thread's outermost deferral ends, so it shows once every lock is
// released. Per thread; no lock of its own.
#pragma once

#include <functional>
#include <mutex>

class YAlertDeferral {
 public:
  YAlertDeferral();
  // The outermost one posts what waited, in the order it was raised.
  ~YAlertDeferral();
  YAlertDeferral(const YAlertDeferral&) = delete;
  YAlertDeferral& operator=(const YAlertDeferral&) = delete;

  // Whether the calling thread holds a deferral.
  static bool active();
  // Runs `show` on the message thread: kept until the calling thread's
  // outermost deferral ends, or posted at once when it holds none. Without
  // a message manager nothing runs.
  static void post(std::function<void()> show);
};

// A lock guard under which the thread's alerts wait: they are posted only
// after the lock is released.
template <typename Mutex>
class YLockGuard {
 public:
  explicit YLockGuard(Mutex& mutex) : guard_(mutex) {}

 private:
  // Declared first, so it ends after the unlock.
  YAlertDeferral deferral_;
  std::lock_guard<Mutex> guard_;
};
