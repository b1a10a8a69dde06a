#pragma once
// The package's own fixed values, chosen once and compiled into the kernel
// driver and every client: the private property set and guard word, the
// identity strings, the package GUID, the supported USB ids, the legal notice
// and the MIDI manufacturer byte.

#include <cstdint>
#include <string_view>

#include "common/guid.h"

namespace common {

// Private control channel.
inline constexpr const char* private_property_set_text = "9ECF193D-770D-4725-B273-1929D57AEDF5";
inline constexpr guid private_property_set = guid_from_text(private_property_set_text);
inline constexpr std::uint32_t private_guard_word = 0xAB9890C2u;

// Identity strings exchanged by the open request. The client identity also
// prefixes the device reset and setup object names and, in GUID form, is the
// ASIO driver's class identifier.
inline constexpr const char* driver_id_string = "92E9FAA6-46EE-4BBD-857F-1D73FECD4EAA";
inline constexpr const char* client_id_string = "2C3B1030-CD18-44B7-8685-44A50ED995AB";
inline constexpr guid client_id_guid = guid_from_text(client_id_string);

// GUID of the driver package, read only by the kernel driver.
inline constexpr const char* package_guid_text = "B6476A6E-8637-41CA-8130-D4107654450A";
inline constexpr guid package_guid = guid_from_text(package_guid_text);

// The one supported interface.
inline constexpr std::uint32_t supported_usb_vendor_id = 0xF1E7;
inline constexpr std::uint32_t supported_usb_product_id = 0x0390;

// The supported product ids under the vendor id; 0 ends the list.
inline constexpr std::uint32_t supported_usb_product_ids[] = {supported_usb_product_id, 0};

constexpr bool is_supported_usb_device(std::uint32_t vendor_id, std::uint32_t product_id) {
  if (vendor_id != supported_usb_vendor_id) return false;
  for (const std::uint32_t* id = supported_usb_product_ids; *id != 0; ++id)
    if (*id == product_id) return true;
  return false;
}

inline constexpr const char* legal_notice = "Copyright (C) 2008 YELT Corporation. All rights reserved.";

// Second byte of every maker system-exclusive message.
inline constexpr std::uint8_t midi_manufacturer_byte = 0x7D;

static_assert(is_guid_text(private_property_set_text));
static_assert(is_guid_text(driver_id_string));
static_assert(is_guid_text(client_id_string));
static_assert(is_guid_text(package_guid_text));
static_assert(std::string_view(legal_notice).size() <= 63, "the notice must fit a 64-byte text field");
static_assert(midi_manufacturer_byte < 0x80);
static_assert(supported_usb_vendor_id != 0, "a zero vendor word ends the supported-device list");
static_assert(supported_usb_vendor_id <= 0xFFFF && supported_usb_product_id <= 0xFFFF);

}  // namespace common
