/*
 * Prepares a machine root in three steps, an empty-root check, folder creation through
 * set_up_machine and placing the system libraries in its system folder, and stops at the first
 * failure with why naming it.
 */
#include "platform/setup/machine_preparation.h"

#include <system_error>

#include "platform/core/machine_root.h"
#include "platform/core/platform_library.h"

namespace platform::setup {

bool prepare_machine(const std::filesystem::path& root, std::string& why) {
  if (root.empty()) {
    why = "no machine root (HOME is unset)";
    return false;
  }
  if (!platform::set_up_machine(root)) {
    why = "cannot create the folders of " + root.string();
    return false;
  }
  const std::filesystem::path system = root / platform::system_folder_name;
  std::filesystem::path failed;
  if (const int error = platform::place_system_libraries(system, &failed); error != 0) {
    // error is read as an errno value through the generic category.
    why = "cannot place " + failed.string() + " in " + system.string() + ": " + std::generic_category().message(error);
    return false;
  }
  return true;
}

}  // namespace platform::setup
