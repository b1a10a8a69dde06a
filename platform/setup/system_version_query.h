#pragma once
// The user-mode version query and the debugger output. The version comes
// from the machine's setting that the kernel side's query also reads
// (6.1.7601 of the NT family, no service pack, when unset). Debugger output
// goes to standard error.

#include <cstdint>

namespace platform::setup {

inline constexpr std::uint32_t ver_platform_win32_nt = 2;

#pragma pack(push, 1)
struct os_version_info {
  std::uint32_t size;  // the caller sets 148 (this record) or 156 (the extended one)
  std::uint32_t major;
  std::uint32_t minor;
  std::uint32_t build;
  std::uint32_t platform_id;
  char service_pack[128];
};
struct os_version_info_ex : os_version_info {
  std::uint16_t service_pack_major;
  std::uint16_t service_pack_minor;
  std::uint16_t suite_mask;
  std::uint8_t product_type;
  std::uint8_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(os_version_info) == 148);
static_assert(sizeof(os_version_info_ex) == 156);

// Fills the record its size field names; false (last error
// error_insufficient_buffer) for any other size.
bool get_version_ex(os_version_info* info);

void output_debug_string(const char* text);

}  // namespace platform::setup
