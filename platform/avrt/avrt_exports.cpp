// The system library "Avrt.dll" (Avrt.so in the machine's system folder):
// the two calls that programs look up by name at run time, over the
// platform's scheduler. Handles are registration numbers, never pointers.

#include <cstdint>
#include <type_traits>

#include "platform/avrt/avrt.h"
#include "platform/avrt/avrt_library.h"

#define AVRT_EXPORT extern "C" __attribute__((visibility("default")))

AVRT_EXPORT void* AvSetMmThreadCharacteristicsA(const char* task_name, std::uint32_t* task_index) {
  return reinterpret_cast<void*>(
      static_cast<std::uintptr_t>(platform::avrt::set_mm_thread_characteristics(task_name, task_index)));
}

AVRT_EXPORT std::int32_t AvSetMmThreadPriority(void* avrt_handle, std::int32_t priority) {
  // A value no registration can have is refused like any unknown handle.
  const auto handle = reinterpret_cast<std::uintptr_t>(avrt_handle);
  const auto registration = handle > UINT32_MAX ? 0u : static_cast<std::uint32_t>(handle);
  return platform::avrt::set_mm_thread_priority(registration, priority) ? 1 : 0;
}

static_assert(std::is_same_v<decltype(&AvSetMmThreadCharacteristicsA), platform::avrt::av_set_mm_thread_characteristics_a>);
static_assert(std::is_same_v<decltype(&AvSetMmThreadPriority), platform::avrt::av_set_mm_thread_priority>);
