// Stored OEM INFs are any package's files. Whatever their bytes (no
// terminator), the scan stays within them; an ID it reports is in them.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/fuzz_reached.h"
#include "guisetup/oem_inf_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the bytes, so reading past them is caught.
  const std::vector<char> bytes(data, data + size);
  const std::string_view head(bytes.data(), bytes.size());
  static const std::vector<std::string> ids = {"USB\\VID_F1E7&PID_0390", "USB\\VID_F1E7&PID_0391", "ID"};
  const auto findings = guisetup::scan_oem_inf_head(head, ids);
  if (findings.package_inf || !findings.hardware_ids.empty()) fuzz_support::reached();
  for (const std::size_t i : findings.hardware_ids)
    if (i >= ids.size() || head.substr(0, guisetup::oem_inf_head_bytes).find(ids[i]) == std::string_view::npos)
      std::abort();
  return 0;
}
