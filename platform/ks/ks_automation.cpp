/*
 * Looks up a property item by its set GUID and id in an automation table and routes one request to
 * it. Basic support goes to the item's support handler or to a built-in answer of access flags, a
 * description and the item's values lists; a set-support query only reports whether a set handler
 * exists; get and set go to their handler after size checks. A zero-length data buffer is treated
 * as a size query, answered with status_buffer_overflow and the needed size in information.
 */
#include "platform/ks/ks_automation.h"

#include <cstring>

namespace ks {

// Only the first set whose GUID matches is searched: an id missing from it gives null even if a
// later set has the same GUID.
const ks_property_item* ks_find_property_item(const ks_automation_table* table, const guid& set, std::uint32_t id) {
  if (table == nullptr) return nullptr;
  for (const ks_property_set& property_set : table->property_sets) {
    if (!(property_set.set == set)) continue;
    for (const ks_property_item& item : property_set.items)
      if (item.id == id) return &item;
    return nullptr;
  }
  return nullptr;
}

namespace {

std::uint32_t access_flags_of(const ks_property_item& item) {
  return (item.get_handler != nullptr ? property_type_get : 0) | (item.set_handler != nullptr ? property_type_set : 0);
}

// The description and, behind it, each members list with its members.
std::uint32_t description_size_of(const ks_property_item& item) {
  // For example, one list whose members take 16 bytes gives sizeof(ks_property_description) +
  // sizeof(ks_property_members_header) + 16.
  std::size_t size = sizeof(ks_property_description);
  if (item.values != nullptr)
    for (const ks_property_members_list& list : item.values->lists)
      size += sizeof(ks_property_members_header) + list.members.size();
  return static_cast<std::uint32_t>(size);
}

// Basic support without a handler of the item's own: the access flags, as
// a description record when the buffer holds one, followed by the values
// when it holds them all (the description tells the size they need).
nt_status default_basic_support(const ks_property_item& item, ks_request& request, void* data) {
  // Three tiers by buffer size: the full description (plus values when they fit), then just the
  // 32-bit access flags, then a size query or a refusal.
  if (request.output_length >= sizeof(ks_property_description)) {
    ks_property_description description{};
    description.access_flags = access_flags_of(item);
    description.description_size = description_size_of(item);
    if (item.values != nullptr) {
      description.prop_type_set = item.values->type;
      description.members_list_count = static_cast<std::uint32_t>(item.values->lists.size());
    }
    auto* out = static_cast<std::uint8_t*>(data);
    std::memcpy(out, &description, sizeof(description));
    request.information = sizeof(description);
    // A buffer that holds the description but not every list gets the description alone, with
    // information at its size; the caller reads description_size to learn how much to ask for.
    if (item.values == nullptr || request.output_length < description.description_size) return status_success;
    std::size_t at = sizeof(description);
    for (const ks_property_members_list& list : item.values->lists) {
      std::memcpy(out + at, &list.header, sizeof(list.header));
      at += sizeof(list.header);
      if (!list.members.empty()) std::memcpy(out + at, list.members.data(), list.members.size());
      at += list.members.size();
    }
    request.information = description.description_size;
    return status_success;
  }
  if (request.output_length >= sizeof(std::uint32_t)) {
    const std::uint32_t flags = access_flags_of(item);
    std::memcpy(data, &flags, sizeof(flags));
    request.information = sizeof(flags);
    return status_success;
  }
  // The size query reports only the 32-bit flags size, not the full description size.
  if (request.output_length == 0) {
    request.information = sizeof(std::uint32_t);
    return status_buffer_overflow;
  }
  // Reached for buffers of one to three bytes.
  return status_buffer_too_small;
}

}  // namespace

ks_property_values ks_stepped_long_values(std::int32_t minimum, std::int32_t maximum, std::uint32_t delta,
                                          std::int32_t default_value) {
  // Builds two lists: one stepped range holding delta, a zero and the bounds, and one values list
  // holding the default, flagged as the default.
  const ks_property_stepping_long range{delta, 0, minimum, maximum};
  ks_property_members_list ranges{{property_member_stepped_ranges, sizeof(range), 1, 0}, {}};
  ranges.members.resize(sizeof(range));
  std::memcpy(ranges.members.data(), &range, sizeof(range));
  ks_property_members_list defaults{
      {property_member_values, sizeof(default_value), 1, property_member_flag_default}, {}};
  defaults.members.resize(sizeof(default_value));
  std::memcpy(defaults.members.data(), &default_value, sizeof(default_value));
  return {{proptypesetid_general, variant_type_i4, 0}, {std::move(ranges), std::move(defaults)}};
}

nt_status ks_dispatch_property(const ks_automation_table* table, ks_request& request, const void* property,
                               void* data) {
  // Cleared first so every early failure reports zero bytes returned.
  request.information = 0;
  if (property == nullptr || request.input_length < sizeof(ks_property)) return status_invalid_buffer_size;
  ks_property header;
  std::memcpy(&header, property, sizeof(header));

  const ks_property_item* item = ks_find_property_item(table, header.set, header.id);
  if (item == nullptr) return status_not_found;
  // Checked after the lookup because each item sets its own minimum; pin items need a whole
  // ks_p_pin.
  if (request.input_length < item->min_property) return status_buffer_too_small;

  // The topology bit is masked out so node properties are dispatched the same way as others.
  const std::uint32_t type = header.flags & ~property_type_topology;
  // The basic-support bit wins over any get or set bit in the same flags.
  if (type & property_type_basicsupport) {
    if (item->support_handler != nullptr) return item->support_handler(request, static_cast<const ks_property*>(property), data);
    return default_basic_support(*item, request, data);
  }
  // Compared exactly, so setsupport combined with another bit falls through to the get/set checks.
  if (type == property_type_setsupport) return item->set_handler != nullptr ? status_success : status_not_found;

  ks_property_handler handler = nullptr;
  // When both bits are set, get is chosen.
  if (type & property_type_get)
    handler = item->get_handler;
  else if (type & property_type_set)
    handler = item->set_handler;
  else
    return status_invalid_parameter;
  if (handler == nullptr) return status_not_found;

  if (request.output_length < item->min_data) {
    // Only a zero-length buffer for an item that needs bytes counts as a size query; an item with
    // min_data 0 never gets here and its handler sees zero-length buffers itself.
    if (request.output_length == 0 && item->min_data > 0) {
      // A size query: the caller learns how many bytes the item needs.
      request.information = item->min_data;
      return status_buffer_overflow;
    }
    return status_buffer_too_small;
  }
  return handler(request, static_cast<const ks_property*>(property), data);
}

}  // namespace ks
