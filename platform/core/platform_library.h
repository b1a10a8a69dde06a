#pragma once
// The platform library itself as a file: deliverables installed in a
// machine's system folder find it beside them (their RUNPATH is $ORIGIN),
// so preparing a machine places a copy there. Thread-safe; no state.

#include <filesystem>

namespace platform {

inline constexpr const char* platform_library_name = "libyelt_platform.so";

// The file this process loaded the platform library from.
std::filesystem::path platform_library_file();

// Replaces folder/libyelt_platform.so with a copy of the loaded library
// (atomically: a process that has the old one mapped keeps it). Answers 0
// or the errno value of the step that failed.
int place_platform_library(const std::filesystem::path& folder);

}  // namespace platform
