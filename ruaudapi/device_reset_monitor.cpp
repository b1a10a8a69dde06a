#include "ruaudapi/device_reset_monitor.h"

#include <array>
#include <atomic>
#include <mutex>

#include "common/package_constants.h"
#include "platform/core/clock.h"
#include "platform/core/process.h"
#include "platform/core/status.h"
#include "platform/objects/objects.h"

namespace objects = platform::objects;

namespace {

constexpr std::uint32_t reset_mutex_wait_ms = 5000;
constexpr std::uint32_t announce_sleep_ms = 100;

// The names are built into a 64-character field, as every client builds them.
std::string bounded_name(const char* suffix) {
  std::string name = std::string(common::client_id_string) + suffix;
  if (name.size() > 63) name.resize(63);
  return name;
}

std::mutex hook_mutex;
std::function<void()> before_first_wait;  // guarded by hook_mutex

}  // namespace

// What the watcher thread shares with its monitor; it lives as long as
// either, so a watcher left running after stop() never reads a freed monitor.
struct DeviceResetMonitor::shared_state {
  ~shared_state() {
    if (reset_event != 0) platform::close_handle(reset_event);
    if (stop_event != 0) platform::close_handle(stop_event);
  }

  std::mutex mutex;
  DeviceNotificationHandler* handler = nullptr;  // guarded by mutex
  std::atomic<bool> self_initiated{false};
  std::uint32_t reset_event = 0;
  std::uint32_t stop_event = 0;
  // The reset event's generation when start() cleared it: a set after that
  // is seen even when it comes, and is reset by another watcher, before
  // this watcher's first wait.
  std::uint32_t reset_generation = 0;
};

std::string DeviceResetMonitor::reset_mutex_name() { return bounded_name("::DEVICE::RESET_MUTEX"); }
std::string DeviceResetMonitor::reset_event_name() { return bounded_name("::DEVICE::RESET_EVENT"); }

DeviceResetMonitor::DeviceResetMonitor() : state_(std::make_shared<shared_state>()) {}

DeviceResetMonitor::~DeviceResetMonitor() {
  stop();
  if (mutex_ != 0) {
    release();
    platform::close_handle(mutex_);
  }
}

int DeviceResetMonitor::acquire() {
  if (mutex_ == 0 && objects::create_mutex(reset_mutex_name(), false, mutex_) != platform::status_success) {
    mutex_ = 0;
    return ruapi_error_monitor_failed;
  }
  const std::uint32_t result = objects::wait_one(mutex_, reset_mutex_wait_ms);
  if (result == platform::wait_signalled_0 || result == platform::wait_abandoned_0) return 0;
  return static_cast<int>(result);
}

void DeviceResetMonitor::release() {
  if (mutex_ != 0 && objects::mutex_held_by_this_thread(mutex_)) objects::release_mutex(mutex_);
}

bool DeviceResetMonitor::held_by_this_thread() const {
  return mutex_ != 0 && objects::mutex_held_by_this_thread(mutex_);
}

int DeviceResetMonitor::set_handler(DeviceNotificationHandler* handler) {
  if (handler == nullptr) {
    stop();
    return 0;
  }
  {
    std::lock_guard lock(state_->mutex);
    state_->handler = handler;
  }
  return watcher_ ? 0 : start();
}

int DeviceResetMonitor::open_reset_event() {
  if (state_->reset_event != 0) return 0;
  std::uint32_t event = 0;
  if (objects::create_event(reset_event_name(), objects::event_reset::manual, false, event) !=
      platform::status_success)
    return ruapi_error_monitor_failed;
  state_->reset_event = event;
  return 0;
}

void DeviceResetMonitor::set_before_first_wait(std::function<void()> hook) {
  std::lock_guard lock(hook_mutex);
  before_first_wait = std::move(hook);
}

void DeviceResetMonitor::watch(shared_state& state) {
  {
    std::function<void()> hook;
    {
      std::lock_guard lock(hook_mutex);
      hook = before_first_wait;
    }
    if (hook) hook();
  }
  const std::array<std::uint32_t, 2> events{state.reset_event, state.stop_event};
  // The stop event's entry is not used (it is an auto-reset event); the
  // reset event's moves to the set that woke the watcher, so a set that
  // comes before the reset below is not lost either.
  std::array<std::uint32_t, 2> generations{state.reset_generation, 0};
  for (;;) {
    if (objects::wait_any_since(events, generations, platform::infinite_ms) != platform::wait_signalled_0) return;
    objects::reset_event(state.reset_event);
    platform::yield_processor();
    // A reset this object started is not reported; keep watching for the
    // next one, which may come from another process.
    if (state.self_initiated.exchange(false)) continue;
    DeviceNotificationHandler* handler;
    {
      std::lock_guard lock(state.mutex);
      handler = state.handler;
    }
    if (handler != nullptr) handler->on_device_reset();
    return;
  }
}

int DeviceResetMonitor::start() {
  if (watcher_) return ruapi_error_monitor_failed;
  if (open_reset_event() != 0) return ruapi_error_monitor_failed;
  if (state_->stop_event == 0 &&
      objects::create_event("", objects::event_reset::automatic, false, state_->stop_event) !=
          platform::status_success) {
    state_->stop_event = 0;
    return ruapi_error_monitor_failed;
  }
  objects::reset_event(state_->reset_event);
  if (objects::event_generation(state_->reset_event, state_->reset_generation) != platform::status_success)
    return ruapi_error_monitor_failed;
  state_->self_initiated.store(false);

  auto watcher = std::make_unique<platform::thread>();
  const bool started = watcher->start("reset watcher", [state = state_]() mutable {
    watch(*state);
    // Let go here, while the thread still acts for its process: a watcher
    // left alone by stop() holds the last reference and closes the events.
    state.reset();
  });
  if (!started) return ruapi_error_monitor_failed;
  watcher_ = std::move(watcher);
  return 0;
}

void DeviceResetMonitor::stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->handler = nullptr;
  }
  if (!watcher_) return;
  objects::set_event(state_->stop_event);
  if (watcher_->id() == platform::current_thread_id()) {
    // Called from the handler: the thread ends on its own once it returns.
    watcher_->detach();
  } else {
    watcher_->wait_for_end(platform::infinite_ms);
  }
  watcher_.reset();
  // The events close with the last holder of the old state; a later start()
  // gets fresh ones.
  state_ = std::make_shared<shared_state>();
}

int DeviceResetMonitor::announce_reset() {
  if (open_reset_event() != 0) return ruapi_error_monitor_failed;
  state_->self_initiated.store(true);
  objects::set_event(state_->reset_event);
  platform::yield_processor();
  platform::the_clock().sleep_ms(announce_sleep_ms);
  return 0;
}
