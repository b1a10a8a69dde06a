/*
 * Finds the shared object this code was loaded from and copies it, then each system library lying
 * beside it, into a machine's system folder. It stops at the first copy that fails.
 */
#include "platform/core/platform_library.h"

#include <dlfcn.h>

#include <cerrno>

#include "common/safe_replace.h"

namespace platform {

std::filesystem::path platform_library_file() {
  Dl_info info{};
  // dladdr on one of this library's own functions names the file that holds it. A path that
  // canonical cannot resolve is kept as dladdr gave it.
  if (dladdr(reinterpret_cast<const void*>(&platform_library_file), &info) == 0 || info.dli_fname == nullptr)
    return {};
  std::error_code ec;
  auto file = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::filesystem::path(info.dli_fname) : file;
}

int place_system_libraries(const std::filesystem::path& folder, std::filesystem::path* failed) {
  const auto source = platform_library_file();
  auto place = [&](const std::filesystem::path& from, const char* name) {
    const int error = from.empty() ? ENOENT : common::copy_file_safely(from, folder / name);
    // When the loaded library was not found, the step answers ENOENT, and failed gets only the
    // bare file name.
    if (error != 0 && failed != nullptr) *failed = from.empty() ? std::filesystem::path(name) : from;
    return error;
  };
  if (const int error = place(source, platform_library_name); error != 0) return error;
  for (const char* name : system_library_names)
    if (const int error = place(source.parent_path() / name, name); error != 0) return error;
  return 0;
}

}  // namespace platform
