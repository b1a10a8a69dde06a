#include "common/status.h"

namespace common {

namespace {

struct status_row {
  nt_status status;
  std::uint32_t win32_code;
};

constexpr status_row status_rows[] = {
    {status_success, win32_success},
    {status_invalid_parameter, win32_invalid_parameter},
    {status_buffer_too_small, win32_insufficient_buffer},
    {status_unsuccessful, win32_gen_failure},
    {status_not_supported, win32_not_supported},
    {status_insufficient_resources, win32_no_system_resources},
    {status_device_busy, win32_busy},
    {status_reset_needed, win32_reset_needed},
    {status_nothing_queued, win32_nothing_queued},
    {status_object_name_not_found, win32_file_not_found},
    {status_buffer_overflow, win32_more_data},
};

}  // namespace

std::uint32_t win32_code_of(nt_status status) {
  for (const status_row& row : status_rows)
    if (row.status == status) return row.win32_code;
  return win32_unmapped_status;
}

}  // namespace common
