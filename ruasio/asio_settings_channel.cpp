/*
 * Each setting index selects a row that pairs a registry value name with an event suffix and a
 * default; indexes outside 0 to 4 give 0, a null name or an empty string. Writers hold the named
 * mutex only around the registry store and set the index's event afterwards, so a woken watcher
 * can read the new value. The mutex and events sit in a named_objects block shared with watcher
 * threads. Each watcher owns a watch_run whose listener pointer is also its keep-running flag:
 * stop_watcher clears it and signals the run's stop event.
 */
#include "ruasio/asio_settings_channel.h"

#include <algorithm>
#include <array>

#include "common/product_identity.h"
#include "common/sample_rates.h"
#include "platform/core/process.h"
#include "platform/core/status.h"
#include "platform/objects/objects.h"
#include "platform/registry/registry.h"

namespace objects = platform::objects;
namespace registry = platform::registry;

namespace {

constexpr std::uint32_t settings_mutex_wait_ms = 1000;
// write answers this when the mutex wait neither succeeds nor is abandoned; the event is not set
// then.
constexpr int answer_mutex_not_taken = 1;

struct setting_row {
  const char* value_name;  // null: event only
  const char* event_suffix;
  std::uint32_t default_value;
};

// Row i serves setting index i, so the order must follow asio_setting; the hard-reset row's null
// value_name makes write and read skip the registry.
const std::array<setting_row, asio_setting_count> setting_rows = {{
    {"sample_rate", "::e_sample_rate", common::bit_to_rate(common::rate_bit_48000)},
    {"buffer_size", "::e_buffer_size", 50},
    {"buffer_size_samples", "::e_buffer_size_samples", 512},
    {"exclusive", "::e_exclusive", 0},
    {nullptr, "::e_hard_reset", 0},
}};

bool known_index(int index) { return index >= 0 && index < asio_setting_count; }

// Stores one DWORD under the ASIO driver key, which must exist already.
int store_value(const char* name, std::uint32_t value) {
  platform::scoped_reg_key key;
  const auto opened =
      platform::reg_open_key(platform::hkey_local_machine, common::asio_driver_key, registry::key_write, key.out());
  // The key is never created here; the open's error code becomes write's answer.
  if (opened != registry::error_success) return static_cast<int>(opened);
  return static_cast<int>(platform::reg_set_dword(key.get(), name, value));
}

}  // namespace

// The named objects, shared by the channel and its watcher threads: a
// watcher left to end on its own after stop_watcher keeps them open until
// it has ended, whoever is destroyed first.
struct AsioSettingsChannel::named_objects {
  named_objects() {
    // A failed creation leaves the handle at 0, which the destructor skips.
    if (objects::create_mutex(mutex_name(), false, mutex) != platform::status_success) mutex = 0;
    // Named events are shared with any process that opens the same names; manual reset keeps each
    // one signalled until a watcher resets it.
    for (int i = 0; i < asio_setting_count; ++i)
      if (objects::create_event(event_name(i), objects::event_reset::manual, false, events[i]) !=
          platform::status_success)
        events[i] = 0;
  }
  ~named_objects() {
    if (mutex != 0) platform::close_handle(mutex);
    for (platform::handle event : events)
      if (event != 0) platform::close_handle(event);
  }
  named_objects(const named_objects&) = delete;
  named_objects& operator=(const named_objects&) = delete;

  platform::handle mutex = 0;
  std::array<platform::handle, asio_setting_count> events{};
};

// One watcher thread's listener and stop event.
struct AsioSettingsChannel::watch_run {
  explicit watch_run(AsioSettingsListener* first) : listener(first) {
    // Each run gets its own unnamed stop event, so a stop signalled for an earlier run cannot wake
    // a later one.
    if (objects::create_event("", objects::event_reset::manual, false, stop_event) != platform::status_success)
      stop_event = 0;
  }
  ~watch_run() {
    if (stop_event != 0) platform::close_handle(stop_event);
  }
  watch_run(const watch_run&) = delete;
  watch_run& operator=(const watch_run&) = delete;

  AsioSettingsListener* current_listener() {
    std::lock_guard lock(mutex);
    return listener;
  }

  std::mutex mutex;
  AsioSettingsListener* listener;  // guarded by mutex
  platform::handle stop_event = 0;
};

AsioSettingsChannel::AsioSettingsChannel() : objects_(std::make_shared<named_objects>()) {}

// The watcher is stopped before objects_ drops this channel's reference.
AsioSettingsChannel::~AsioSettingsChannel() { stop_watcher(); }

std::uint32_t AsioSettingsChannel::default_value(int index) {
  return known_index(index) ? setting_rows[static_cast<std::size_t>(index)].default_value : 0;
}

const char* AsioSettingsChannel::value_name(int index) {
  return known_index(index) ? setting_rows[static_cast<std::size_t>(index)].value_name : nullptr;
}

std::string AsioSettingsChannel::event_name(int index) {
  if (!known_index(index)) return {};
  return std::string(common::asio_file_name) + setting_rows[static_cast<std::size_t>(index)].event_suffix;
}

std::string AsioSettingsChannel::mutex_name() { return std::string(common::asio_file_name) + "::asio_c_set_mutex"; }

int AsioSettingsChannel::write(int index, std::uint32_t value) {
  if (!known_index(index)) return static_cast<int>(registry::error_invalid_parameter);
  int answer = 0;
  if (const char* name = value_name(index); name != nullptr) {
    // A mutex that its holder abandoned by dying is ours now.
    const std::uint32_t waited = objects::wait_one(objects_->mutex, settings_mutex_wait_ms);
    // On a time-out the write returns before storing and before setting the event.
    if (waited != platform::wait_signalled_0 && waited != platform::wait_abandoned_0) return answer_mutex_not_taken;
    answer = store_value(name, value);
    objects::release_mutex(objects_->mutex);
  }
  // The event is set even when the store failed, so listeners always hear of the attempt and read
  // back whatever is stored.
  objects::set_event(objects_->events[static_cast<std::size_t>(index)]);
  platform::yield_processor();
  return answer;
}

std::uint32_t AsioSettingsChannel::read(int index) const {
  // No mutex is taken; an unknown index, the hard reset, a missing key or a failed query all fall
  // back to the default.
  std::uint32_t value = default_value(index);
  const char* name = value_name(index);
  if (name == nullptr) return value;
  platform::scoped_reg_key key;
  if (platform::reg_open_key(platform::hkey_local_machine, common::asio_driver_key, registry::key_read,
                             key.out()) != registry::error_success)
    return value;
  std::uint32_t stored = 0;
  if (platform::reg_query_dword(key.get(), name, stored) == registry::error_success) value = stored;
  return value;
}

void AsioSettingsChannel::watch(const named_objects& named, watch_run& run) {
  // Slots 0 to 4 hold the setting events and slot 5 the stop event; the wait answers the slot
  // index, so woken 2 means buffer_size_samples.
  std::array<platform::handle, asio_setting_count + 1> handles{};
  std::copy(named.events.begin(), named.events.end(), handles.begin());
  handles.back() = run.stop_event;
  while (run.current_listener() != nullptr) {
    const std::uint32_t woken = objects::wait_any(handles, platform::infinite_ms);
    // Any answer above 5, such as a time-out or an error code, ends the watcher.
    if (woken > asio_setting_count) return;  // the wait failed
    // Resetting before the listener runs means a write made during the call sets the event again
    // and is not lost.
    objects::reset_event(handles[woken]);
    if (woken == asio_setting_count) continue;  // stop: look at the listener again
    AsioSettingsListener* listener = run.current_listener();
    // stop_watcher may have cleared the listener between the wake and this call.
    if (listener == nullptr) return;
    listener->on_setting_changed(static_cast<int>(woken));
  }
}

void AsioSettingsChannel::start_watcher(AsioSettingsListener* listener) {
  if (listener == nullptr) return;
  std::lock_guard lock(control_mutex_);
  // A second start while a run exists is ignored, even with a different listener.
  if (run_) return;
  // Events left set by earlier writes are cleared so the new watcher does not report them.
  for (platform::handle event : objects_->events) objects::reset_event(event);
  auto run = std::make_shared<watch_run>(listener);
  auto watcher = std::make_unique<platform::thread>();
  // The lambda holds its own shared_ptr copies, so the named objects and the run outlive the
  // channel when the thread is detached.
  const bool started = watcher->start("asio settings", [named = objects_, run]() mutable {
    watch(*named, *run);
    // Let go while the thread still acts for its process: a watcher left
    // to end alone may hold the last references.
    run.reset();
    named.reset();
  });
  // On a failed start both run and watcher are dropped here and watching stays false.
  if (!started) return;
  run_ = std::move(run);
  watcher_ = std::move(watcher);
}

void AsioSettingsChannel::stop_watcher() {
  std::shared_ptr<watch_run> run;
  std::unique_ptr<platform::thread> watcher;
  {
    std::lock_guard lock(control_mutex_);
    // Moving both out under the control lock lets only one caller do the stop and lets a new start
    // proceed at once.
    run = std::move(run_);
    watcher = std::move(watcher_);
  }
  if (!run) return;
  {
    std::lock_guard lock(run->mutex);
    run->listener = nullptr;
  }
  // Wakes the wait so the loop sees the null listener and ends.
  objects::set_event(run->stop_event);
  if (!watcher) return;
  if (watcher->id() == platform::current_thread_id()) {
    // Called by the listener: the thread ends once the listener returns.
    watcher->detach();
  } else {
    // If a listener call is in progress this returns only after that call does.
    watcher->wait_for_end(platform::infinite_ms);
  }
}

bool AsioSettingsChannel::watching() const {
  std::lock_guard lock(control_mutex_);
  return run_ != nullptr;
}
