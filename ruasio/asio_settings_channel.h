#pragma once
// The ASIO settings channel that the ASIO driver (inside a host process)
// and the control panel (its own process) share: four DWORD values under
// the ASIO driver key, a named mutex that serialises writers, and five
// named manual-reset events that announce a change (the hard-reset event
// carries no value). A watcher thread turns the events into calls of a
// listener.
//
// Threads: write and read from any thread; readers take no lock.
// start_watcher and stop_watcher belong to the owner's threads, and
// stop_watcher may also be called by the listener on the watcher thread.
// on_setting_changed runs on the watcher thread; stop_watcher waits for a
// listener call in progress, so a listener must never block on the thread
// that stops its watcher (post to it instead). Holds no driver state, so
// the control panel compiles the same code.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/thread.h"

enum asio_setting : int {
  asio_setting_sample_rate = 0,
  asio_setting_buffer_size = 1,          // tenths of a millisecond
  asio_setting_buffer_size_samples = 2,  // frames
  asio_setting_exclusive = 3,
  asio_setting_hard_reset = 4,  // event only
  asio_setting_count = 5,
};

class AsioSettingsListener {
 public:
  virtual void on_setting_changed(int index) = 0;

 protected:
  ~AsioSettingsListener() = default;
};

class AsioSettingsChannel {
 public:
  // Creates (or opens) the named mutex and events; no watcher runs yet.
  AsioSettingsChannel();
  // stop_watcher, then the handles are closed.
  ~AsioSettingsChannel();
  AsioSettingsChannel(const AsioSettingsChannel&) = delete;
  AsioSettingsChannel& operator=(const AsioSettingsChannel&) = delete;

  // Indexes 0-3 store the value under the settings mutex (waited for up to
  // 1000 ms; a time-out answers 1 and announces nothing), index 4 stores
  // nothing; then the index's event is set, also after a failed store.
  // Answers the registry's code (0 for index 4), 87 for an unknown index.
  int write(int index, std::uint32_t value);
  // The stored value, or the default when the key or value is missing.
  std::uint32_t read(int index) const;

  // Does nothing for a null listener or while one is set; otherwise clears
  // the five events and starts the watcher.
  void start_watcher(AsioSettingsListener* listener);
  // Clears the listener and waits for the watcher's end; on the watcher
  // thread itself the thread ends on its own after the listener returns.
  void stop_watcher();
  bool watching() const;

  static std::uint32_t default_value(int index);
  static const char* value_name(int index);  // null for the hard reset
  static std::string event_name(int index);
  static std::string mutex_name();

 private:
  struct named_objects;
  struct watch_run;

  static void watch(const named_objects& objects, watch_run& run);

  std::shared_ptr<named_objects> objects_;
  mutable std::mutex control_mutex_;
  std::shared_ptr<watch_run> run_;              // guarded by control_mutex_
  std::unique_ptr<platform::thread> watcher_;  // guarded by control_mutex_
};
