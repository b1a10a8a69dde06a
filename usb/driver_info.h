#pragma once
// The driver's own description, answered to the driver information request.

#include "common/records.h"

namespace usb {

inline constexpr std::uint32_t driver_build_number = 3501;
inline constexpr const char* driver_version_text = "5.10.00.3501";
inline constexpr const char* driver_framework_version_text = "1.2";
inline constexpr const char* driver_build_date_text = "08/11/2008 (Aug 11 2008)";

void fill_driver_info(common::driver_info& info);

}  // namespace usb
