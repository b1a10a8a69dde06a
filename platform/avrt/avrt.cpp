/*
 * Registers threads for named audio tasks and raises their scheduling.
 * set_mm_thread_characteristics checks the task name and index, lifts the calling thread to the
 * task's normal level and returns a handle, and set_mm_thread_priority moves a registered thread
 * by priority steps. A level is a real-time priority where granted, else a nice value.
 * Registrations, handles, per-task index counters and a log of the last 256 calls share one mutex;
 * failures set the last error and return 0 or false.
 */
#include "platform/avrt/avrt.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "common/text_compare.h"
#include "platform/core/thread.h"
#include "platform/user/file_api.h"

namespace platform::avrt {
namespace {

// Each task's level at normal priority: a real-time priority where the
// system grants real-time scheduling, else a nice value.
struct task_row {
  const char* name;
  int real_time_priority;
  int nice;
};
constexpr std::array<task_row, 4> tasks = {{
    {"Audio", 20, -10},
    {"Capture", 15, -8},
    {"Playback", 20, -10},
    {"Pro Audio", 30, -15},
}};
// How far one priority step moves a thread.
constexpr int real_time_step = 4;
constexpr int nice_step = 2;
constexpr int nice_lowest = -20;
constexpr std::size_t record_limit = 256;

struct registration {
  std::uint32_t thread_id;
  const task_row* task;
};

std::mutex mutex;
std::map<std::uint32_t, registration> registrations;  // by handle
std::uint32_t next_handle = 1;
std::array<std::uint32_t, tasks.size()> indexes_given{};
std::deque<call_record> records;

const task_row* find_task(std::string_view name) {
  for (const task_row& task : tasks)
    if (common::equals_ignoring_case(task.name, name)) return &task;
  return nullptr;
}

bool thread_alive(std::uint32_t thread_id) {
  // Signal 0 sends nothing; tgkill only checks that the thread still exists in this process.
  return syscall(SYS_tgkill, getpid(), static_cast<pid_t>(thread_id), 0) == 0;
}

// Moves the thread toward the level; false when the system refuses every
// step, and then the thread keeps its scheduling.
bool apply_level(std::uint32_t thread_id, int real_time_priority, int nice) {
  const auto tid = static_cast<pid_t>(thread_id);
  // A nonzero result from set_thread_real_time counts as success; otherwise the nice value is
  // tried.
  if (set_thread_real_time(thread_id, real_time_priority) != 0) return true;
  const scheduling now = thread_scheduling(thread_id);
  if (now.real_time) return false;
  // A higher nice value is set directly. Going down, say from 0 to -10, tries -10, -9 and so on up
  // to -1, keeping the first value accepted.
  if (nice >= now.nice) return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
  // The lowest nice value the system allows on the way down to the task's.
  for (int value = nice; value < now.nice; ++value)
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), value) == 0) return true;
  return false;
}

// For Pro Audio at priority 1 this asks for real-time priority 34 or nice -17; at priority 3 nice
// would be -21 and is held at -20.
bool apply_priority(const registration& r, std::int32_t priority) {
  const int nice = std::max(nice_lowest, r.task->nice - nice_step * priority);
  return apply_level(r.thread_id, r.task->real_time_priority + real_time_step * priority, nice);
}

// Stamps the caller's thread and the scheduled thread's resulting scheduling, then drops the
// oldest entries beyond 256.
void record(call_record entry, std::uint32_t scheduled_thread) {
  entry.thread_id = current_thread_id();
  entry.after = thread_scheduling(scheduled_thread);
  std::lock_guard lock(mutex);
  records.push_back(std::move(entry));
  while (records.size() > record_limit) records.pop_front();
}

// Registrations of threads that have ended go.
void forget_ended_threads() {
  std::erase_if(registrations, [](const auto& entry) { return !thread_alive(entry.second.thread_id); });
}

}  // namespace

scheduling thread_scheduling(std::uint32_t thread_id) {
  const auto tid = static_cast<pid_t>(thread_id);
  scheduling result;
  // The reset-on-fork flag is masked off so that it does not hide the policy.
  result.policy = sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
  result.real_time = result.policy == SCHED_RR || result.policy == SCHED_FIFO;
  sched_param param{};
  if (result.real_time && sched_getparam(tid, &param) == 0) result.real_time_priority = param.sched_priority;
  result.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  return result;
}

std::uint32_t set_mm_thread_characteristics(const char* task_name, std::uint32_t* task_index) {
  call_record entry;
  entry.kind = call_record::call::characteristics;
  entry.task = task_name != nullptr ? task_name : "";
  entry.task_index = task_index != nullptr ? *task_index : 0;
  const std::uint32_t thread_id = current_thread_id();
  auto fail = [&](std::uint32_t error) {
    entry.error = error;
    record(entry, thread_id);
    user::set_last_error(error);
    return std::uint32_t{0};
  };

  if (task_name == nullptr || task_index == nullptr) return fail(error_invalid_parameter);
  const task_row* task = find_task(task_name);
  if (task == nullptr) return fail(error_invalid_task_name);
  const auto task_slot = static_cast<std::size_t>(task - tasks.data());
  bool index_given = false;
  {
    std::lock_guard lock(mutex);
    // An index passes only if it is no more than the count already handed out for this task: 0
    // always asks for a new one, and after two have been given, 1 and 2 are reused while 3 fails.
    index_given = *task_index <= indexes_given[task_slot];
  }
  if (!index_given) return fail(error_invalid_task_index);
  const registration r{thread_id, task};
  // The level is applied before any index or handle is handed out, so a refused call consumes
  // neither.
  if (!apply_priority(r, priority_normal)) return fail(error_privilege_not_held);

  std::uint32_t handle = 0;
  {
    std::lock_guard lock(mutex);
    if (*task_index == 0) *task_index = ++indexes_given[task_slot];
    forget_ended_threads();
    handle = next_handle++;
    // Handles skip 0 on wraparound, since 0 is the failure return.
    if (next_handle == 0) next_handle = 1;
    registrations[handle] = r;
  }
  entry.task_index = *task_index;
  entry.succeeded = true;
  record(entry, thread_id);
  return handle;
}

bool set_mm_thread_priority(std::uint32_t handle, std::int32_t priority) {
  call_record entry;
  entry.kind = call_record::call::priority;
  entry.priority = priority;
  std::optional<registration> r;
  {
    std::lock_guard lock(mutex);
    if (auto found = registrations.find(handle); found != registrations.end()) r = found->second;
  }
  auto fail = [&](std::uint32_t error, std::uint32_t scheduled_thread) {
    entry.error = error;
    record(entry, scheduled_thread);
    user::set_last_error(error);
    return false;
  };
  // An unknown handle is logged against the calling thread.
  if (!r) return fail(error_invalid_handle, current_thread_id());
  entry.task = r->task->name;
  if (priority < priority_very_low || priority > priority_critical) return fail(error_invalid_parameter, r->thread_id);
  if (!apply_priority(*r, priority)) return fail(error_privilege_not_held, r->thread_id);
  entry.succeeded = true;
  record(entry, r->thread_id);
  return true;
}

std::vector<call_record> recorded_calls() {
  std::lock_guard lock(mutex);
  return {records.begin(), records.end()};
}

void clear_recorded_calls() {
  std::lock_guard lock(mutex);
  records.clear();
}

}  // namespace platform::avrt
