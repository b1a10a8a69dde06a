/*
 * Looks up a USB vendor/product pair or a hardware identity text in the lists of the product
 * identity table.
 */
#include "common/product_identity.h"

#include "common/text_compare.h"

namespace common {

bool is_supported_device(std::uint32_t vendor_id, std::uint32_t product_id) {
  bool found = false;
  for_each_supported_device([&](usb_device_id id) {
    // Once found is true, later pairs are still visited but cannot clear it.
    found = found || (id.vendor_id == vendor_id && id.product_id == product_id);
  });
  return found;
}

bool is_compatible_hardware_id(std::string_view text) {
  bool found = false;
  for_each_compatible_hardware_id([&](const char* id) { found = found || equals_ignoring_case(text, id); });
  return found;
}

}  // namespace common
