#pragma once
// Coordinates device resets across processes: the named device reset mutex
// (held by every open and every staged reset) and the named manual-reset
// device reset event, which a watcher thread waits on to tell its handler
// of a reset that another object started. The ASIO driver links this same
// code for its own staged reset.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/thread.h"
#include "ruaudapi/ruaudapi.h"

class RUAUDAPI_EXPORT DeviceResetMonitor {
 public:
  DeviceResetMonitor();
  // stop(), then releases the mutex if this thread holds it.
  ~DeviceResetMonitor();
  DeviceResetMonitor(const DeviceResetMonitor&) = delete;
  DeviceResetMonitor& operator=(const DeviceResetMonitor&) = delete;

  // Waits up to 5000 ms for the mutex (created on first use): 0 when taken
  // (also when abandoned), 1631 when it cannot be created, else the wait
  // result (callers answer 167).
  int acquire();
  // Releases the mutex once when this thread holds it.
  void release();
  bool held_by_this_thread() const;

  // Non-null: starts the watcher unless one was started; null: stop().
  int set_handler(DeviceNotificationHandler* handler);
  // Opens the reset event, makes the stop event, clears the reset event and
  // starts the watcher (1631 on any failure).
  int start();
  // Clears the handler and ends the watcher; on the watcher thread itself
  // the thread is left to end on its own.
  void stop();

  // Marks the coming reset as this object's own and signals the reset event
  // (opened on demand), then yields and sleeps 100 ms. 1631 when the event
  // cannot be opened.
  int announce_reset();

  bool watching() const { return watcher_ != nullptr; }

  static std::string reset_mutex_name();
  static std::string reset_event_name();

  // For tests: runs on every new watcher thread before its first wait.
  static void set_before_first_wait(std::function<void()> hook);

 private:
  struct shared_state;

  int open_reset_event();
  static void watch(shared_state& state);

  std::shared_ptr<shared_state> state_;
  std::uint32_t mutex_ = 0;
  std::unique_ptr<platform::thread> watcher_;
};
