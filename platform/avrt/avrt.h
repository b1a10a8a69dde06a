#pragma once
// The multimedia class scheduler of the machine: a thread joins a task
// ("Audio", "Pro Audio", ...) and is scheduled above ordinary threads; a
// priority moves it up or down within its task. Raising goes as far as the
// system allows: first-in first-out real-time scheduling (the process may
// where it runs as root or has RLIMIT_RTPRIO), else the lowest nice
// value the thread may take on the way to its task's; when the system lets
// it raise nothing, the thread keeps its scheduling and the call fails as
// the system's does (last error set). The system library "Avrt.dll" exports
// these as AvSetMmThreadCharacteristicsA and AvSetMmThreadPriority. The
// platform library holds the one registration table of a process.
// Every call is recorded for tests. Any thread may call; one lock guards
// the registrations and the records.

#include <cstdint>
#include <string>
#include <vector>

#include "common/status.h"

namespace platform::avrt {

// Priorities within a task.
inline constexpr std::int32_t priority_very_low = -2;
inline constexpr std::int32_t priority_low = -1;
inline constexpr std::int32_t priority_normal = 0;
inline constexpr std::int32_t priority_high = 1;
inline constexpr std::int32_t priority_critical = 2;

// Last-error values of failed calls.
using common::error_invalid_handle;
using common::error_invalid_parameter;
using common::error_invalid_task_index;
using common::error_invalid_task_name;
using common::error_privilege_not_held;  // the system refused to raise the thread

// A thread's scheduling as the system reports it.
struct scheduling {
  int policy = 0;  // SCHED_OTHER, SCHED_FIFO, ...
  bool real_time = false;  // a real-time policy (first-in first-out or round-robin)
  int real_time_priority = 0;
  int nice = 0;
  bool operator==(const scheduling&) const = default;
};
scheduling thread_scheduling(std::uint32_t thread_id);

// Registers the calling thread with the task (names compare ignoring case)
// at normal priority. *task_index 0 asks for a new index, which is written
// back; another value must be one the task handed out. Answers the
// registration's handle, or 0 with the last error set.
std::uint32_t set_mm_thread_characteristics(const char* task, std::uint32_t* task_index);

// Moves the registration's thread to the priority (priority_very_low to
// priority_critical) within its task. False with the last error set.
bool set_mm_thread_priority(std::uint32_t registration, std::int32_t priority);

struct call_record {
  enum class call { characteristics, priority };
  call kind = call::characteristics;
  std::uint32_t thread_id = 0;  // the calling thread
  std::string task;             // characteristics: as given
  std::uint32_t task_index = 0;
  std::int32_t priority = 0;  // priority: as given
  bool succeeded = false;
  std::uint32_t error = 0;  // the last error of a failed call
  scheduling after;         // the calling thread's scheduling on return
};

// The calls of this process, oldest first.
std::vector<call_record> recorded_calls();
void clear_recorded_calls();

}  // namespace platform::avrt
