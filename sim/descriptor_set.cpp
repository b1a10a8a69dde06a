/*
 * Serialises each descriptor as length, type and body, then patches every total into its holder,
 * then truncates. Totals count true sizes, not overridden lengths, and are computed before
 * truncation.
 */
#include "sim/descriptor_set.h"

namespace sim {

size_t descriptor_set::add(uint8_t type, std::vector<uint8_t> body) {
  items.push_back({type, std::move(body), std::nullopt});
  return items.size() - 1;
}

// An index past the end gives the size of the whole set.
size_t descriptor_set::byte_offset(size_t index) const {
  size_t offset = 0;
  for (size_t i = 0; i < index && i < items.size(); ++i) offset += items[i].size();
  return offset;
}

std::vector<uint8_t> descriptor_set::serialize() const {
  std::vector<uint8_t> out;
  for (const descriptor& d : items) {
    // The true length is cut to its low 8 bits.
    out.push_back(d.length_override ? *d.length_override : static_cast<uint8_t>(d.size()));
    out.push_back(d.type);
    out.insert(out.end(), d.body.begin(), d.body.end());
  }
  for (const total_field& t : totals) {
    size_t last = t.last ? *t.last : items.size();
    uint16_t value = t.override_value ? *t.override_value
                                      : static_cast<uint16_t>(byte_offset(last) - byte_offset(t.first));
    size_t at = byte_offset(t.holder) + t.offset;
    // Skipped when the holder is gone or the field would run past its descriptor.
    if (t.holder < items.size() && t.offset + 2 <= items[t.holder].size()) {
      out[at] = static_cast<uint8_t>(value);
      out[at + 1] = static_cast<uint8_t>(value >> 8);
    }
  }
  if (truncate_to && *truncate_to < out.size()) out.resize(*truncate_to);
  return out;
}

body_writer& body_writer::u8(uint32_t v) {
  bytes_.push_back(static_cast<uint8_t>(v));
  return *this;
}
body_writer& body_writer::u16(uint32_t v) { return u8(v).u8(v >> 8); }
body_writer& body_writer::u24(uint32_t v) { return u8(v).u8(v >> 8).u8(v >> 16); }

void mutate_descriptor_set(descriptor_set& set, const uint8_t* data, size_t size) {
  // Each mutation takes three bytes: what, where, value.
  for (size_t i = 0; i + 3 <= size; i += 3) {
    uint8_t what = data[i] % 5;
    size_t where = data[i + 1];
    uint8_t value = data[i + 2];
    switch (what) {
      case 0:
        if (!set.items.empty()) set.items[where % set.items.size()].length_override = value;
        break;
      case 1:
        if (!set.totals.empty())
          set.totals[where % set.totals.size()].override_value = static_cast<uint16_t>(value * 3);
        break;
      case 2:
        // Lengths 0..511.
        set.truncate_to = where * 2 + (value & 1);
        break;
      case 3:
        if (!set.items.empty()) {
          descriptor& d = set.items[where % set.items.size()];
          // where | 1 is never zero, so the chosen byte always changes.
          if (!d.body.empty()) d.body[value % d.body.size()] ^= static_cast<uint8_t>(where | 1);
        }
        break;
      default:
        if (!set.items.empty()) set.items.erase(set.items.begin() + static_cast<long>(where % set.items.size()));
        // Explicit ends are dropped so each total runs to the new end of the set.
        for (total_field& t : set.totals) t.last.reset();
        break;
    }
  }
}

}  // namespace sim
