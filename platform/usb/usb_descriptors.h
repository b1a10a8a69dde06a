#pragma once
// Standard USB descriptor types, the setup packet and the class codes the
// audio, MIDI and HID functions use. Multi-byte fields are little-endian on
// the wire; descriptors are read from byte buffers, never cast in place.

#include <cstddef>
#include <cstdint>

namespace platform::usb {

inline constexpr uint8_t descriptor_type_device = 1;
inline constexpr uint8_t descriptor_type_configuration = 2;
inline constexpr uint8_t descriptor_type_string = 3;
inline constexpr uint8_t descriptor_type_interface = 4;
inline constexpr uint8_t descriptor_type_endpoint = 5;
inline constexpr uint8_t descriptor_type_hid = 0x21;
inline constexpr uint8_t descriptor_type_hid_report = 0x22;
inline constexpr uint8_t descriptor_type_cs_interface = 0x24;
inline constexpr uint8_t descriptor_type_cs_endpoint = 0x25;

inline constexpr size_t device_descriptor_size = 18;
inline constexpr size_t configuration_descriptor_size = 9;
inline constexpr size_t interface_descriptor_size = 9;
inline constexpr size_t endpoint_descriptor_size = 7;

inline constexpr uint8_t class_audio = 1;
inline constexpr uint8_t class_hid = 3;
inline constexpr uint8_t subclass_audio_control = 1;
inline constexpr uint8_t subclass_audio_streaming = 2;
inline constexpr uint8_t subclass_midi_streaming = 3;

inline constexpr uint8_t endpoint_direction_in = 0x80;
inline constexpr uint8_t endpoint_type_mask = 0x03;

// Standard requests.
inline constexpr uint8_t request_get_status = 0;
inline constexpr uint8_t request_clear_feature = 1;
inline constexpr uint8_t request_set_feature = 3;
inline constexpr uint8_t request_get_descriptor = 6;
inline constexpr uint8_t request_set_configuration = 9;
inline constexpr uint8_t request_set_interface = 11;

// bmRequestType bits.
inline constexpr uint8_t request_type_in = 0x80;
inline constexpr uint8_t request_type_class = 0x20;
inline constexpr uint8_t request_type_vendor = 0x40;
inline constexpr uint8_t request_recipient_interface = 0x01;
inline constexpr uint8_t request_recipient_endpoint = 0x02;

struct usb_setup_packet {
  uint8_t request_type = 0;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  uint16_t length = 0;
};

inline uint16_t read_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t read_le24(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
}

// Fields of an interface descriptor (9 bytes).
struct interface_fields {
  uint8_t number = 0;
  uint8_t alternate_setting = 0;
  uint8_t endpoint_count = 0;
  uint8_t interface_class = 0;
  uint8_t interface_subclass = 0;
  uint8_t interface_protocol = 0;
  uint8_t string_index = 0;
};
inline interface_fields read_interface(const uint8_t* d) {
  return {d[2], d[3], d[4], d[5], d[6], d[7], d[8]};
}

// Fields of an endpoint descriptor (7 bytes, 9 for audio endpoints).
struct endpoint_fields {
  uint8_t address = 0;
  uint8_t attributes = 0;
  uint16_t max_packet_size = 0;
  uint8_t interval = 0;
};
inline endpoint_fields read_endpoint(const uint8_t* d) {
  return {d[2], d[3], read_le16(d + 4), d[6]};
}

}  // namespace platform::usb
