#pragma once
// The descriptors of a simulated interface: a USB Audio Class 1.0 function
// (control interface, output and input streaming interfaces), a USB-MIDI
// function on bulk endpoints and an HID function on an interrupt endpoint.

#include <cstdint>
#include <string>
#include <vector>

#include "sim/descriptor_set.h"
#include "sim/interface_options.h"

namespace sim {

struct interface_layout {
  static constexpr uint8_t output_endpoint = 0x01;
  static constexpr uint8_t input_endpoint = 0x82;
  static constexpr uint8_t midi_out_endpoint = 0x03;
  static constexpr uint8_t midi_in_endpoint = 0x84;
  static constexpr uint8_t hid_endpoint = 0x85;
  static constexpr uint8_t hid_report_size = 8;
  static constexpr uint8_t midi_packet_size = 64;

  uint8_t control_interface = 0;
  int output_interface = -1;  // -1: not present
  int input_interface = -1;
  int midi_interface = -1;
  int hid_interface = -1;
  uint8_t interface_count = 1;
};

inline constexpr uint8_t string_manufacturer = 1;
inline constexpr uint8_t string_product = 2;
inline constexpr uint8_t string_serial = 3;
inline constexpr uint8_t string_configuration = 4;
inline constexpr uint16_t language_english_us = 0x0409;

interface_layout layout_of(const interface_options& options);

// Largest packet a stream's alternate setting sends in one frame.
uint16_t max_packet_size(const stream_options& stream, uint8_t subframe_size);

std::vector<uint8_t> build_device_descriptor(const interface_options& options);
descriptor_set build_configuration(const interface_options& options);
std::vector<uint8_t> build_string_descriptor(const std::string& text);
std::vector<uint8_t> build_language_table();
std::vector<uint8_t> hid_report_descriptor();

}  // namespace sim
