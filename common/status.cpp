/*
 * Maps kernel statuses of the private channel to the Win32 codes that callers see, by scanning a
 * fixed table in order; a status with no row yields error_unmapped_status.
 */
#include "common/status.h"

namespace common {

namespace {

struct status_row {
  nt_status status;
  std::uint32_t win32_code;
};

constexpr status_row status_rows[] = {
    {status_success, error_success},
    {status_invalid_parameter, error_invalid_parameter},
    {status_buffer_too_small, error_insufficient_buffer},
    {status_unsuccessful, error_gen_failure},
    {status_not_supported, error_not_supported},
    {status_insufficient_resources, error_no_system_resources},
    {status_device_busy, error_busy},
    {status_reset_needed, error_reset_needed},
    {status_nothing_queued, error_nothing_queued},
    {status_object_name_not_found, error_file_not_found},
    {status_buffer_overflow, error_more_data},
};

}  // namespace

// status_mutant_not_owned shares its value with status_reset_needed, so it too yields
// error_reset_needed.
std::uint32_t win32_code_of(nt_status status) {
  for (const status_row& row : status_rows)
    if (row.status == status) return row.win32_code;
  return error_unmapped_status;
}

}  // namespace common
