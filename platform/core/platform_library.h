#pragma once
// The platform library itself as a file: deliverables installed in a
// machine's system folder find it beside them (their RUNPATH is $ORIGIN),
// so preparing a machine places a copy there, with the system libraries
// built over it that are staged and installed beside it (Avrt.so).
// Thread-safe; no state.

#include <array>
#include <filesystem>

namespace platform {

inline constexpr const char* platform_library_name = "libyelt_platform.so";
// The system files a machine's system folder holds beside it: the
// scheduler's library and the server registration tool.
inline constexpr std::array<const char*, 2> system_library_names = {"Avrt.so", "regsvr32"};

// The file this process loaded the platform library from.
std::filesystem::path platform_library_file();

// Replaces folder/libyelt_platform.so with a copy of the loaded library, and
// each system library with the copy beside the loaded library (atomically:
// a process that has an old one mapped keeps it). Answers 0 or the errno
// value of the step that failed; `failed` names the file it could not place.
int place_system_libraries(const std::filesystem::path& folder, std::filesystem::path* failed = nullptr);

}  // namespace platform
