#pragma once
// The one place where Windows file names become Linux ones: ".dll" and ".sys"
// become ".so", ".exe" is dropped, every other name (".inf", data files)
// stays. Used wherever a package file is created, loaded or deleted.

#include <string>
#include <string_view>

namespace common {

std::string linux_file_name(std::string_view windows_name);

}  // namespace common
