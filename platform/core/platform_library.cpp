#include "platform/core/platform_library.h"

#include <dlfcn.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include "common/safe_replace.h"

namespace platform {

std::filesystem::path platform_library_file() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&platform_library_file), &info) == 0 || info.dli_fname == nullptr)
    return {};
  std::error_code ec;
  auto file = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::filesystem::path(info.dli_fname) : file;
}

int place_platform_library(const std::filesystem::path& folder) {
  const auto source = platform_library_file();
  if (source.empty()) return ENOENT;
  std::ifstream in(source, std::ios::binary);
  if (!in) return errno != 0 ? errno : EIO;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return EIO;
  return common::replace_file_safely(folder / platform_library_name, bytes);
}

}  // namespace platform
