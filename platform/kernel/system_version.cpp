#include "platform/kernel/system_version.h"

#include <mutex>

namespace platform::kernel {
namespace {

std::mutex version_mutex;
system_version current{6, 1, 7601};

}  // namespace

system_version query_system_version() {
  std::lock_guard lock(version_mutex);
  return current;
}

void set_system_version(system_version version) {
  std::lock_guard lock(version_mutex);
  current = version;
}

bool is_vista_or_later() { return query_system_version().major >= 6; }

}  // namespace platform::kernel
