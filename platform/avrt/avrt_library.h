#pragma once
// The face of the system library "Avrt.dll" as its callers load it at run
// time: its name and the types of the two calls it exports.

#include <cstdint>

namespace platform::avrt {

inline constexpr const char* library_name = "Avrt.dll";
inline constexpr const char* characteristics_export = "AvSetMmThreadCharacteristicsA";
inline constexpr const char* priority_export = "AvSetMmThreadPriority";

// Answers the registration's handle, or null with the last error set.
using av_set_mm_thread_characteristics_a = void* (*)(const char* task_name, std::uint32_t* task_index);
// Answers non-zero on success, 0 with the last error set.
using av_set_mm_thread_priority = std::int32_t (*)(void* avrt_handle, std::int32_t priority);

}  // namespace platform::avrt
