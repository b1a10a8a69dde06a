/*
 * Answers the user-mode version query and sends debugger text to standard error. get_version_ex
 * rejects a record whose size field is neither the base nor the extended size before writing to
 * it. It takes major, minor and build from the kernel's query and the platform id and service pack
 * text from machine settings. Only an extended record gets the extra fields, all zero but the
 * product type.
 */
#include "platform/setup/system_version_query.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/status.h"
#include "platform/kernel/system_version.h"
#include "platform/registry/machine_settings.h"
#include "platform/user/file_api.h"

namespace platform::setup {

bool get_version_ex(os_version_info* info) {
  if (info == nullptr || (info->size != sizeof(os_version_info) && info->size != sizeof(os_version_info_ex))) {
    user::set_last_error(common::error_insufficient_buffer);
    return false;
  }
  const auto version = platform::kernel::query_system_version();
  info->major = version.major;
  info->minor = version.minor;
  info->build = version.build;
  info->platform_id = platform::read_machine_dword(platform::version_platform_value, ver_platform_win32_nt);
  const std::string pack = platform::read_machine_text(platform::service_pack_value, "");
  std::memset(info->service_pack, 0, sizeof info->service_pack);
  // At most 127 bytes are copied, so the byte the memset left zero ends the text; a longer setting
  // is cut.
  std::memcpy(info->service_pack, pack.data(), std::min(pack.size(), sizeof info->service_pack - 1));
  if (info->size == sizeof(os_version_info_ex)) {
    auto* ex = static_cast<os_version_info_ex*>(info);
    ex->service_pack_major = ex->service_pack_minor = ex->suite_mask = 0;
    ex->product_type = 1;  // a workstation
    ex->reserved = 0;
  }
  return true;
}

void output_debug_string(const char* text) {
  if (text != nullptr) std::fputs(text, stderr);
}

}  // namespace platform::setup
