/*
 * Fills the driver information record with its size, build number, file name, version, framework
 * version, build date and legal notice.
 */
#include "usb/driver_info.h"

#include <cstring>

#include "common/bounded_text.h"
#include "common/package_constants.h"
#include "common/product_identity.h"

namespace usb {

void fill_driver_info(common::driver_info& info) {
  // Zeroing first leaves at zero any byte the text copies do not write.
  std::memset(&info, 0, sizeof info);
  info.size = sizeof info;
  common::copy_text_in(info.file_name, common::kernel_driver_file_name);
  info.build_number = driver_build_number;
  common::copy_text_in(info.version, driver_version_text);
  common::copy_text_in(info.framework_version, driver_framework_version_text);
  common::copy_text_in(info.build_date, driver_build_date_text);
  common::copy_text_in(info.legal_notice, common::legal_notice);
}

}  // namespace usb
