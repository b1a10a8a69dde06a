/*
 * Maps a Windows file name to its Linux form by a case-insensitive suffix check.
 */
#include "common/file_names.h"

#include "common/text_compare.h"

namespace common {

namespace {

bool has_extension(std::string_view name, std::string_view extension) {
  // The strict greater-than leaves a bare ".dll" unchanged, since it has no stem.
  return name.size() > extension.size() &&
         equals_ignoring_case(name.substr(name.size() - extension.size()), extension);
}

}  // namespace

std::string linux_file_name(std::string_view windows_name) {
  std::string_view stem = windows_name;
  if (has_extension(windows_name, ".dll") || has_extension(windows_name, ".sys")) {
    // Each extension is four characters, so "Audio.DLL" becomes "Audio.so".
    stem.remove_suffix(4);
    return std::string(stem) + ".so";
  }
  if (has_extension(windows_name, ".exe")) {
    stem.remove_suffix(4);
    return std::string(stem);
  }
  return std::string(windows_name);
}

}  // namespace common
