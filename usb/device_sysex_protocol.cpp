/*
 * Builds and parses the byte frames of the interfaces' system-exclusive protocol at fixed
 * positions. The maker frame carries the model at 3, the command at 4 and data from 5, and the
 * identity reply carries the model at 6. Builders fill the eight-byte message array. Readers take
 * a pointer and length, check the fixed header bytes and the model, and answer nothing for
 * anything else. Three small mappings turn report data bytes into monitor settings.
 */
#include "usb/device_sysex_protocol.h"

#include "common/package_constants.h"

namespace usb::device_sysex {
namespace {

constexpr std::uint8_t sysex_start = 0xF0;
constexpr std::uint8_t sysex_end = 0xF7;
constexpr std::uint8_t universal_non_realtime = 0x7E;
constexpr std::uint8_t all_devices = 0x7F;
constexpr std::uint8_t general_information = 0x06;
constexpr std::uint8_t identity_request_code = 0x01;
constexpr std::uint8_t identity_reply_code = 0x02;

// Positions of the frames.
constexpr std::uint32_t maker_model_position = 3;
constexpr std::uint32_t maker_command_position = 4;
constexpr std::uint32_t maker_data_position = 5;
constexpr std::uint32_t identity_model_position = 6;

}  // namespace

bool is_known_model(std::uint8_t model) { return model == model_m9v || model == model_p34e; }

message universal_identity_request() {
  message m;
  m.bytes = {sysex_start, universal_non_realtime, all_devices, general_information, identity_request_code, sysex_end};
  m.length = 6;
  return m;
}

message maker_command(std::uint8_t model, std::uint8_t command, std::initializer_list<std::uint8_t> data) {
  message m;
  std::uint32_t n = 0;
  for (std::uint8_t b : {sysex_start, common::midi_manufacturer_byte, all_devices, model, command}) m.bytes[n++] = b;
  // Data bytes lose their top bit, so none can read as a status byte such as F7. The loop stops
  // once n reaches 7, keeping bytes[7] for F7. Two data bytes therefore give a length of 8, and a
  // third is dropped.
  for (std::uint8_t b : data) {
    if (n + 1 >= m.bytes.size()) break;
    m.bytes[n++] = static_cast<std::uint8_t>(b & 0x7F);
  }
  m.bytes[n++] = sysex_end;
  m.length = n;
  return m;
}

std::optional<std::uint8_t> identity_reply_model(const std::uint8_t* bytes, std::uint32_t length) {
  // The model is read only where the message holds it before its end byte.
  if (bytes == nullptr || length <= identity_model_position + 1) return std::nullopt;
  const std::uint8_t head[] = {sysex_start, universal_non_realtime, all_devices, general_information, identity_reply_code,
                               common::midi_manufacturer_byte};
  for (std::uint32_t i = 0; i < sizeof head; ++i)
    if (bytes[i] != head[i]) return std::nullopt;
  const std::uint8_t model = bytes[identity_model_position];
  if (!is_known_model(model)) return std::nullopt;
  return model;
}

std::optional<maker_message> read_maker_message(const std::uint8_t* bytes, std::uint32_t length) {
  // Length must be at least 7, so the model, the command and one data byte lie inside the buffer.
  if (bytes == nullptr || length <= maker_data_position + 1) return std::nullopt;
  if (bytes[0] != sysex_start || bytes[1] != common::midi_manufacturer_byte) return std::nullopt;
  if (!is_known_model(bytes[maker_model_position])) return std::nullopt;
  maker_message m;
  m.model = bytes[maker_model_position];
  m.command = bytes[maker_command_position];
  m.data = bytes + maker_data_position;
  // A trailing F7 is dropped only when present. F0 M 7F 48 30 02 F7, length 7, gives one data
  // byte: 7 - 5 - 1.
  m.data_length = length - maker_data_position - (bytes[length - 1] == sysex_end ? 1 : 0);
  return m;
}

std::uint32_t monitor_mode_of_index(std::uint8_t index) {
  switch (index) {
    case 2: return 2;
    case 3: return 0;
    default: return 1;
  }
}

// An even routing byte gives 1, an odd one 0.
std::uint32_t stereo_flag_of_routing(std::uint8_t routing) { return (routing & 1) == 0 ? 1 : 0; }

// Level 0 gives gain 0. Level 3 gives (3 + 1) * 1024 = 4096, and 127 gives 131072.
std::int32_t target_gain_of_level(std::uint8_t level) { return level == 0 ? 0 : (std::int32_t{level} + 1) * 1024; }

}  // namespace usb::device_sysex
