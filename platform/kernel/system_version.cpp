/*
 * Reports the version a test set for this process, if any. Otherwise it reads the machine's major,
 * minor and build settings on each call, with 6.1.7601 when a setting is unset.
 */
#include "platform/kernel/system_version.h"

#include <mutex>
#include <optional>

#include "platform/registry/machine_settings.h"

namespace platform::kernel {
namespace {

std::mutex version_mutex;
std::optional<system_version> chosen;  // a test's choice for this process

}  // namespace

system_version query_system_version() {
  {
    std::lock_guard lock(version_mutex);
    if (chosen) return *chosen;
  }
  return {platform::read_machine_dword(platform::version_major_value, 6),
          platform::read_machine_dword(platform::version_minor_value, 1),
          platform::read_machine_dword(platform::version_build_value, 7601)};
}

void set_system_version(system_version version) {
  std::lock_guard lock(version_mutex);
  chosen = version;
}

bool is_vista_or_later() { return query_system_version().major >= 6; }

}  // namespace platform::kernel
