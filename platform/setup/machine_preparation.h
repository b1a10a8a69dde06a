#pragma once
// Preparing a simulated machine, the one call that the machine tool and the
// setup program share: the machine's folders and set-up mark, then the system
// files that every machine holds and no package installs (the platform
// library, Avrt.so, regsvr32), copied from beside the loaded platform
// library. Preparing a prepared machine keeps what it holds.

#include <filesystem>
#include <string>

namespace platform::setup {

// True when the machine at root is ready; otherwise why says what failed.
bool prepare_machine(const std::filesystem::path& root, std::string& why);

}  // namespace platform::setup
