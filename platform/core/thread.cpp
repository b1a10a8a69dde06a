/*
 * Starts named threads that act for their starter's simulated process and lets others wait for
 * their end on the core wait hub's clock. It also wraps the system calls for priority, real-time
 * scheduling, names, ids and affinity. The thread object and its body share one state: the body
 * records its id, then sets ended under the hub's mutex and notifies waiters.
 */
#include "platform/core/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>

#include "platform/core/process.h"
#include "platform/core/status.h"
#include "platform/core/wait_hub.h"

namespace platform {

struct thread::state {
  bool ended = false;  // guarded by core_hub().mutex()
  std::atomic<uint32_t> id{0};
};

namespace {
std::atomic<thread_start_hook*> start_hook{nullptr};
}  // namespace

void set_thread_start_hook(thread_start_hook* hook) { start_hook = hook; }

thread::~thread() {
  // Blocks until the body returns, unless the thread was detached.
  if (thread_.joinable()) thread_.join();
}

bool thread::start(std::string name, std::function<void()> body, thread_priority priority) {
  if (state_) return false;
  thread_start_hook* hook = start_hook.load();
  if (hook != nullptr && !hook->allow(name)) return false;
  // Copied now because name is moved into the lambda below.
  const std::string hooked_name = hook != nullptr ? name : std::string();
  auto s = std::make_shared<state>();
  // The starter's current process, not necessarily the real one, becomes current on the new
  // thread.
  simulated_process* process = &current_process();
  try {
    thread_ = std::thread([s, process, name = std::move(name), body = std::move(body), priority] {
      s->id = current_thread_id();
      set_current_thread_name(name);
      set_current_thread_priority(priority);
      {
        // The scope closes before ended is set, so waiters see the end only after the body has
        // returned and the previous process is restored.
        process_scope scope(*process);
        body();
      }
      wait_hub& hub = core_hub();
      std::lock_guard lock(hub.mutex());
      s->ended = true;
      hub.notify_all();
    });
  } catch (...) {
    return false;
  }
  state_ = std::move(s);
  if (hook != nullptr) hook->started(hooked_name);
  return true;
}

bool thread::ended() const {
  if (!state_) return false;
  std::lock_guard lock(core_hub().mutex());
  return state_->ended;
}

bool thread::wait_for_end(uint32_t timeout_ms) {
  if (!state_) return true;
  wait_hub& hub = core_hub();
  const int64_t deadline = hub.time().deadline_after_ms(timeout_ms);
  std::unique_lock lock(hub.mutex());
  // The deadline is in clock time, so in virtual time the wait ends only as the clock advances.
  // The thread is joined only once its body has ended; otherwise the destructor joins it.
  const bool done = hub.wait_until(lock, deadline, [&] { return state_->ended; });
  lock.unlock();
  if (done && thread_.joinable()) thread_.join();
  return done;
}

void thread::detach() {
  if (thread_.joinable()) thread_.detach();
}

// Reads 0 until the new thread has run its first line.
uint32_t thread::id() const { return state_ ? state_->id.load() : 0; }

void set_current_thread_priority(thread_priority priority) {
  // Nice values stand for the priority classes; raising needs rights we may
  // not have, and a refusal is no error.
  int nice_value = 0;
  switch (priority) {
    case thread_priority::idle: nice_value = 19; break;
    case thread_priority::lowest: nice_value = 10; break;
    case thread_priority::below_normal: nice_value = 5; break;
    case thread_priority::normal: nice_value = 0; break;
    case thread_priority::above_normal: nice_value = -5; break;
    case thread_priority::highest: nice_value = -10; break;
    case thread_priority::time_critical: nice_value = -20; break;
  }
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice_value);
}

int set_thread_real_time(std::uint32_t thread_id, int priority) {
  auto take = [&](int value) {
    sched_param param{};
    param.sched_priority = value;
    // SCHED_RESET_ON_FORK keeps children from inheriting the real-time policy.
    return sched_setscheduler(static_cast<pid_t>(thread_id), SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
  };
  if (take(priority)) return priority;
  rlimit limit{};
  // Asking for 80 with RLIMIT_RTPRIO at 50 retries at 50 and answers 50. A limit of 0, a limit at
  // or above the request, or a failed query answers 0.
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0 || limit.rlim_cur >= static_cast<rlim_t>(priority))
    return 0;
  const int allowed = static_cast<int>(limit.rlim_cur);
  return take(allowed) ? allowed : 0;
}

int set_current_thread_real_time(int priority) { return set_thread_real_time(current_thread_id(), priority); }

void set_current_thread_name(const std::string& name) {
  (void)pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

namespace {

// A thread's ids never change, so they are asked of the system once: spin
// locks test the thread's on every acquire and release, waits both. A
// forked child's one thread forgets the parent's.
thread_local uint32_t cached_thread_id = 0;
thread_local uint32_t cached_process_id = 0;

void forget_ids() {
  cached_thread_id = 0;
  cached_process_id = 0;
}

void cache_ids() {
  if (cached_thread_id != 0) return;
  // The static registers the fork handler once per process, on the first thread that asks.
  static const bool forgets_at_fork = pthread_atfork(nullptr, nullptr, forget_ids) == 0;
  (void)forgets_at_fork;
  cached_thread_id = static_cast<uint32_t>(gettid());
  cached_process_id = static_cast<uint32_t>(getpid());
}

}  // namespace

uint32_t current_thread_id() {
  cache_ids();
  return cached_thread_id;
}

uint32_t current_system_process_id() {
  cache_ids();
  return cached_process_id;
}

void yield_processor() { sched_yield(); }

std::vector<int> usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> found;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return found;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) found.push_back(cpu);
  return found;
}

bool keep_current_thread_on_processor(int processor) {
  // CPU_SET is defined only for indexes below CPU_SETSIZE.
  if (processor < 0 || processor >= CPU_SETSIZE) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(processor, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

}  // namespace platform
