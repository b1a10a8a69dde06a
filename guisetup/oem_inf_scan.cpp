/*
 * Searches the first bytes of an OEM INF for the product's identity texts. It records each
 * non-empty package hardware ID found there by its index, in list order.
 */
#include "guisetup/oem_inf_scan.h"

#include "common/product_identity.h"

namespace guisetup {

oem_inf_findings scan_oem_inf_head(std::string_view head, const std::vector<std::string>& package_ids) {
  head = head.substr(0, oem_inf_head_bytes);
  oem_inf_findings findings;
  for (const char* identity : {common::client_id_string, common::driver_service_name, common::driver_product_name})
    findings.package_inf |= head.find(identity) != std::string_view::npos;
  for (std::size_t i = 0; i < package_ids.size(); ++i)
    if (!package_ids[i].empty() && head.find(package_ids[i]) != std::string_view::npos) findings.hardware_ids.push_back(i);
  return findings;
}

}  // namespace guisetup
