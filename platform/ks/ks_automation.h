#pragma once
// Property sets and items in automation tables, and the dispatch that routes
// a property request to its handler with the size and flag checks.

#include <cstdint>
#include <vector>

#include "platform/ks/ks_records.h"
#include "platform/core/status.h"

namespace ks {

using namespace platform::statuses;

struct ks_filter;
struct ks_pin;

inline constexpr std::uint32_t no_node = 0xFFFFFFFF;

// What a dispatch routine or property handler is given about its request.
struct ks_request {
  ks_filter* filter = nullptr;
  ks_pin* pin = nullptr;            // set when the request arrived on a pin handle
  std::uint32_t node_id = no_node;  // set for a topology (node) property
  std::uint32_t input_length = 0;   // the property part, in bytes
  std::uint32_t output_length = 0;  // the data buffer, in bytes
  std::uint32_t information = 0;    // bytes the handler returns
};

// property: the whole property part (at least the item's minimum size);
// data: the kernel-side data buffer of output_length bytes.
using ks_property_handler = nt_status (*)(ks_request& request, const ks_property* property, void* data);

// One members list of a property's values: the header and its members' bytes.
struct ks_property_members_list {
  ks_property_members_header header{};
  std::vector<std::uint8_t> members;
};

// What basic support tells of a property's values: their type and lists.
struct ks_property_values {
  ks_identifier type{};
  std::vector<ks_property_members_list> lists;
};

// A signed 32-bit value from minimum to maximum in steps of delta, with its default.
ks_property_values ks_stepped_long_values(std::int32_t minimum, std::int32_t maximum, std::uint32_t delta,
                                          std::int32_t default_value);

struct ks_property_item {
  std::uint32_t id = 0;
  ks_property_handler get_handler = nullptr;
  std::uint32_t min_property = sizeof(ks_property);
  std::uint32_t min_data = 0;
  ks_property_handler set_handler = nullptr;
  ks_property_handler support_handler = nullptr;
  // Answered by basic support after the description (null: none).
  const ks_property_values* values = nullptr;
};

struct ks_property_set {
  guid set{};
  std::vector<ks_property_item> items;
};

struct ks_automation_table {
  std::vector<ks_property_set> property_sets;
};

const ks_property_item* ks_find_property_item(const ks_automation_table* table, const guid& set, std::uint32_t id);

// Runs one property request against the table (null: no properties).
// Returns status_not_found when no item matches, so the caller can try
// another table.
nt_status ks_dispatch_property(const ks_automation_table* table, ks_request& request, const void* property,
                               void* data);

}  // namespace ks
