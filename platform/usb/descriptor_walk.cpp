/*
 * Reads a configuration descriptor set only within the length its header claims and the buffer
 * holds, stepping from descriptor to descriptor by each one's own length byte. Both searches walk
 * from the set's start and compare positions with `start`. A start pointer that lies inside a
 * descriptor therefore resumes at the next boundary instead of being read as a descriptor.
 */
#include "platform/usb/descriptor_walk.h"

#include "platform/usb/usb_descriptors.h"

namespace platform::usb {

size_t configuration_span(const uint8_t* config, size_t buffer_length) {
  if (config == nullptr || buffer_length < configuration_descriptor_size) return 0;
  if (config[0] < configuration_descriptor_size || config[1] != descriptor_type_configuration) return 0;
  // The little-endian total length at bytes 2-3, cut to the buffer: a total of 100 in a 64-byte
  // buffer gives 64.
  size_t total = read_le16(config + 2);
  return total < buffer_length ? total : buffer_length;
}

const uint8_t* descriptor_walker::next() {
  if (next_ >= end_) return nullptr;
  size_t left = static_cast<size_t>(end_ - next_);
  // A length below 2 would either never advance or not hold the type byte. Jumping to end_ makes
  // every later call return null.
  if (left < 2 || next_[0] < 2 || next_[0] > left) {
    malformed_ = true;
    next_ = end_;
    return nullptr;
  }
  const uint8_t* current = next_;
  next_ += current[0];
  return current;
}

namespace {

// Walks from the configuration's start so that `start` is only ever matched on
// a descriptor boundary.
template <typename Match>
const uint8_t* find_from(const uint8_t* config, size_t buffer_length, const uint8_t* start, Match match) {
  size_t span = configuration_span(config, buffer_length);
  if (span == 0) return nullptr;
  if (start == nullptr) start = config;
  descriptor_walker walker(config, config + span);
  while (const uint8_t* d = walker.next()) {
    if (d >= start && match(d)) return d;
  }
  return nullptr;
}

// -1 is the wildcard; any other value outside 0..255 never matches a byte.
bool matches(int32_t wanted, uint8_t value) { return wanted == -1 || wanted == value; }

}  // namespace

const uint8_t* usbd_parse_descriptors(const uint8_t* config, size_t buffer_length, const uint8_t* start,
                                      int32_t descriptor_type) {
  return find_from(config, buffer_length, start,
                   [&](const uint8_t* d) { return matches(descriptor_type, d[1]); });
}

const uint8_t* usbd_parse_configuration_descriptor_ex(const uint8_t* config, size_t buffer_length,
                                                      const uint8_t* start, int32_t interface_number,
                                                      int32_t alternate_setting, int32_t interface_class,
                                                      int32_t interface_subclass, int32_t interface_protocol) {
  return find_from(config, buffer_length, start, [&](const uint8_t* d) {
    // Interface descriptors that are too short are skipped before read_interface touches their
    // fields.
    if (d[1] != descriptor_type_interface || d[0] < interface_descriptor_size) return false;
    interface_fields f = read_interface(d);
    return matches(interface_number, f.number) && matches(alternate_setting, f.alternate_setting) &&
           matches(interface_class, f.interface_class) && matches(interface_subclass, f.interface_subclass) &&
           matches(interface_protocol, f.interface_protocol);
  });
}

}  // namespace platform::usb
