#pragma once
// The system version the kernel side reports; tests choose it.

#include <cstdint>

namespace platform::kernel {

struct system_version {
  uint32_t major;
  uint32_t minor;
  uint32_t build;
};

system_version query_system_version();
void set_system_version(system_version version);
// Version 6.0 or later.
bool is_vista_or_later();

}  // namespace platform::kernel
