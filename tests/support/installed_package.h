#pragma once
// The whole package on a test's machine, prepared by the demo's own steps
// (`run-demo BUILD --prepare ROOT`): the kernel driver, the device API
// library, the registered ASIO driver and the plug-in with its factory bank,
// as an installer leaves them. Suites that use it depend on the targets the
// steps copy (see tests/support/CMakeLists.txt).

#include <filesystem>
#include <string>

namespace yelt::test {

// Prepares `root`; false with what the steps said in `said`.
bool install_whole_package(const std::filesystem::path& root, std::string& said);

// Where the steps put the plug-in.
std::filesystem::path installed_plugin(const std::filesystem::path& root);

}  // namespace yelt::test
