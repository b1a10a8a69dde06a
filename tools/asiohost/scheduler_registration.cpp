/*
 * Describes how a thread's latest registration with the avrt scheduler went, judged from the
 * platform's recorded calls.
 */
#include "tools/asiohost/scheduler_registration.h"

#include "platform/avrt/avrt.h"

namespace asiohost {

std::string scheduler_registration(std::uint32_t thread_id) {
  using platform::avrt::call_record;
  const call_record* task = nullptr;
  const call_record* priority = nullptr;
  const auto calls = platform::avrt::recorded_calls();
  for (const call_record& call : calls) {
    if (call.thread_id != thread_id) continue;
    // Each characteristics call starts over, so only the last task and the calls after it count;
    // calls made before any task are ignored.
    if (call.kind == call_record::call::characteristics) {
      task = &call;
      priority = nullptr;
    } else if (task != nullptr) {
      priority = &call;
    }
  }
  if (task == nullptr) return "registered with no task of the scheduler";
  const std::string name = "the \"" + task->task + "\" task";
  if (!task->succeeded) return name + " refused by the system (error " + std::to_string(task->error) + ")";
  // With no later call, only the task is reported.
  if (priority == nullptr) return name;
  const std::string level = " at priority " + std::to_string(priority->priority);
  if (!priority->succeeded) return name + level + " refused (error " + std::to_string(priority->error) + ")";
  return name + level;
}

}  // namespace asiohost
