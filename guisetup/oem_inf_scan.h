#pragma once
// What the start of a stored OEM INF says about it: whether it is one of
// this package's (it holds the client identity text, the driver's service
// name or the product name), and which package hardware IDs it holds, in
// table order. The search stays within the bytes read. Pure.

#include <string>
#include <string_view>
#include <vector>

namespace guisetup {

inline constexpr std::size_t oem_inf_head_bytes = 2048;

struct oem_inf_findings {
  bool package_inf = false;
  std::vector<std::size_t> hardware_ids;  // indexes into the package's IDs
};

oem_inf_findings scan_oem_inf_head(std::string_view head, const std::vector<std::string>& package_ids);

}  // namespace guisetup
