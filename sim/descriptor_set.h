#pragma once
// A descriptor set kept as a list of descriptors, serialised with its length
// fields computed. Every length and total can be overridden and the result
// cut short, so tests and fuzzers can make hostile sets from a good one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

struct descriptor {
  uint8_t type = 0;
  std::vector<uint8_t> body;              // the bytes after bLength and bDescriptorType
  std::optional<uint8_t> length_override;  // written as bLength instead of the true length
  size_t size() const { return 2 + body.size(); }
};

// A 16-bit total inside one descriptor: the byte count of descriptors
// [first, last) (last = items.size() when not given).
struct total_field {
  size_t holder = 0;      // the descriptor holding it
  size_t offset = 0;      // its offset from the start of that descriptor
  size_t first = 0;
  std::optional<size_t> last;
  std::optional<uint16_t> override_value;  // written instead of the true total
};

struct descriptor_set {
  std::vector<descriptor> items;
  std::vector<total_field> totals;
  std::optional<size_t> truncate_to;  // serialise only this many bytes

  size_t add(uint8_t type, std::vector<uint8_t> body);
  size_t byte_offset(size_t index) const;
  std::vector<uint8_t> serialize() const;
};

// Little-endian body writer.
class body_writer {
 public:
  body_writer& u8(uint32_t v);
  body_writer& u16(uint32_t v);
  body_writer& u24(uint32_t v);
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Applies fuzzer bytes as mutations (length overrides, total overrides,
// truncation, flipped body bytes) to a good set.
void mutate_descriptor_set(descriptor_set& set, const uint8_t* data, size_t size);

}  // namespace sim
