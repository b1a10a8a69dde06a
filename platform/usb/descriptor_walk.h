#pragma once
// Bounded walking of a configuration descriptor set. Every helper stops at a
// descriptor with a length below 2 or one that runs past the end, so hostile
// sets are read safely.

#include <cstddef>
#include <cstdint>

namespace platform::usb {

// Bytes of the set that may be read: the configuration's total length, cut to
// what the buffer holds. 0 when the buffer does not start with a
// configuration descriptor.
size_t configuration_span(const uint8_t* config, size_t buffer_length);

// Iterates the descriptors of [begin, end).
class descriptor_walker {
 public:
  descriptor_walker(const uint8_t* begin, const uint8_t* end) : next_(begin), end_(end) {}
  // The next whole descriptor, or null at the end or at a malformed one.
  const uint8_t* next();
  // True when the walk ended on a malformed descriptor rather than the end.
  bool malformed() const { return malformed_; }

 private:
  const uint8_t* next_;
  const uint8_t* end_;
  bool malformed_ = false;
};

// The first descriptor of the given type at or after start (-1: any type),
// within the configuration's span.
const uint8_t* usbd_parse_descriptors(const uint8_t* config, size_t buffer_length, const uint8_t* start,
                                      int32_t descriptor_type);

// The first interface descriptor at or after start that matches every
// criterion that is not -1.
const uint8_t* usbd_parse_configuration_descriptor_ex(const uint8_t* config, size_t buffer_length,
                                                      const uint8_t* start, int32_t interface_number,
                                                      int32_t alternate_setting, int32_t interface_class,
                                                      int32_t interface_subclass, int32_t interface_protocol);

}  // namespace platform::usb
