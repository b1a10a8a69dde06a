/*
 * Tests how nt_status values map to Win32 codes and to severity classes. The first table pins each
 * mapped status and shows that statuses without a row, whether warnings or errors, fall back to
 * 317. The second table shows that nt_success holds for both the success and the informational
 * class, while is_warning_status and is_error_status follow severity_of exactly.
 */
#include <gtest/gtest.h>

#include "common/status.h"

namespace {

TEST(StatusMapping, EveryChannelStatusHasItsWin32Code) {
  struct row {
    common::nt_status status;
    std::uint32_t win32;
  };
  const row rows[] = {
      {0x00000000, 0},   {0xC000000D, 87},   {0xC0000023, 122}, {0xC0000001, 31},
      {0xC00000BB, 50},  {0xC000009A, 1450}, {0x80000011, 170}, {0xC0000046, 288},
      {0x80000022, 1104}, {0xC0000034, 2},   {0x80000005, 234},
      // Statuses without a row.
      {0xFFFFFFFF, 317}, {0xC0000022, 317},  {0x80000001, 317},
  };
  // Streaming std::hex makes a failure message name the status in hexadecimal.
  for (const row& r : rows) EXPECT_EQ(common::win32_code_of(r.status), r.win32) << std::hex << r.status;
}

TEST(StatusMapping, SeverityDecidesSuccessWarningAndError) {
  struct row {
    common::nt_status status;
    common::status_severity severity;
    bool success;
  };
  using common::status_severity;
  // The rows cover each value of the top two bits (0x0, 0x4, 0x8 and 0xC prefixes), and also
  // 0xFFFFFFFF at the top of the error range.
  const row rows[] = {
      {0x00000000, status_severity::success, true},      {0x00000103, status_severity::success, true},
      {0x40000000, status_severity::informational, true}, {0x80000011, status_severity::warning, false},
      {0x80000022, status_severity::warning, false},     {0xC0000046, status_severity::error, false},
      {0xFFFFFFFF, status_severity::error, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.status);
    EXPECT_EQ(common::severity_of(r.status), r.severity);
    // True for both the success and the informational rows, so nt_success is not the same as
    // severity equal to success.
    EXPECT_EQ(common::nt_success(r.status), r.success);
    EXPECT_EQ(common::is_warning_status(r.status), r.severity == status_severity::warning);
    EXPECT_EQ(common::is_error_status(r.status), r.severity == status_severity::error);
  }
}

}  // namespace
