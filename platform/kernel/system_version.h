#pragma once
// The system version the kernel side reports: the machine's setting (the
// same that user mode's version query reads; 6.1.7601 when unset), unless a
// test chose one for its process.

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
