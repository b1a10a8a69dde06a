/*
 * Builds the system-exclusive messages the link sends and parses those the interface sends back.
 * parseVendorMessage checks the frame, then passes maker messages to parseMakerMessage, which
 * switches on the command byte and hands switch, pedal and status commands to helpers; any other
 * framed message is tried as an identity reply. Each parser writes what it learns into the
 * caller's VendorDeviceState and returns a ParsedMessage saying what to tell whom, and whether to
 * ask for a status report next. The builders put the maker header, model byte and command ahead of
 * the data and close with the end byte.
 */
#include "plugin/core/device/VendorMessages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/package_constants.h"
#include "plugin/core/device/VendorUnits.h"

namespace VendorIO {

namespace {

// Start and end bytes of a MIDI system-exclusive message.
constexpr std::uint8_t kStart = 0xF0;
constexpr std::uint8_t kEnd = 0xF7;
constexpr std::uint8_t kAllDevices = 0x7F;
constexpr std::uint8_t kMaker = common::midi_manufacturer_byte;
// Maker messages run start, maker, all-devices, model byte, then the command at position 4 and its
// data from position 5. reaches(m, last) asks for size > last + 1; for example reaches(m, 5) needs
// at least 7 bytes.
constexpr std::size_t kCommandPosition = 4;
constexpr std::size_t kIdentityReplyLength = 15;

using Message = std::span<const std::uint8_t>;

// A command that reads positions up to `last` needs them and the end byte.
bool reaches(Message message, std::size_t last) { return message.size() > last + 1; }

char versionDigit(std::uint8_t byte) { return static_cast<char>(byte + '0'); }

// Three bytes become three characters plus a terminator, which fills version[4]; bytes 1, 2, 3
// give "123".
void setVersion(VendorDeviceState& state, Message message, std::size_t first) {
  for (std::size_t i = 0; i < 3; ++i) state.version[i] = versionDigit(message[first + i]);
  state.version[3] = 0;
}

// The settings the interface reports, one command each (also inside the
// status report).
void takeSetting0(VendorDeviceState& state, std::uint8_t byte) {
  // Byte 3 maps to 1, 1 to 2, 2 to 3; any other byte leaves the setting as it was.
  if (byte == 3) state.setting0 = 1;
  if (byte == 1) state.setting0 = 2;
  if (byte == 2) state.setting0 = 3;
}
void takeSetting1(VendorDeviceState& state, std::uint8_t byte) {
  if (byte == 1) state.setting1 = 1;
  if (byte == 0) state.setting1 = 2;
}
void takeSetting2(VendorDeviceState& state, std::uint8_t byte) { state.setting2 = byte; }
void takeSetting3(VendorDeviceState& state, std::uint8_t byte) {
  if (byte == 0) state.setting3 = 1;
  if (byte == 1) state.setting3 = 2;
}

// A device event with the given kind, index and value, for the listener.
ParsedMessage event(int kind, int index, int value) {
  ParsedMessage parsed;
  parsed.action = ParsedMessage::deviceEvent;
  parsed.event = {kind, index, value};
  return parsed;
}

ParsedMessage only(ParsedMessage::Action action) {
  ParsedMessage parsed;
  parsed.action = action;
  return parsed;
}

// The caller has checked that position 5 exists. M9v switch (0x20) and pedal (0x21) become kinds 5
// and 4 and are stored; P3.4e switches 0x20..0x24 become kind 2 with index 0..4, 0x25 kind 3, and
// the large pedal 0x26 kind 1, stored. A command not listed for the model returns the default
// result.
ParsedMessage parseSwitchOrPedal(Message m, std::uint8_t command, VendorDeviceState& state) {
  const std::uint8_t model = m[3];
  const int value = m[5];
  if (model == VendorUnits::kModelByteM9v) {
    if (command == 0x20) {
      state.smallSwitch = value;
      return event(5, 0, value);
    }
    if (command == 0x21) {
      state.smallPedal = value;
      return event(4, 0, value);
    }
  }
  if (model == VendorUnits::kModelByteP34e) {
    // Foot switches are reported but not kept in the state.
    if (command >= 0x20 && command <= 0x24) return event(2, command - 0x20, value);
    if (command == 0x25) return event(3, 0, value);
    if (command == 0x26) {
      state.largePedal = value;
      return event(1, 0, value);
    }
  }
  return {};
}

// The caller has checked the length for the model. Settings 0..2 sit at positions 5..7 for every
// model; the pedal and the last setting follow at model-specific positions. An unknown model
// updates only the first three settings.
ParsedMessage parseStatusReport(Message m, VendorDeviceState& state) {
  takeSetting0(state, m[5]);
  takeSetting1(state, m[6]);
  takeSetting2(state, m[7]);
  if (m[3] == VendorUnits::kModelByteM9v) {
    state.smallPedal = m[8];
    state.smallSwitch = m[9];
    takeSetting3(state, m[10]);
  } else if (m[3] == VendorUnits::kModelByteP34e) {
    state.largePedal = m[8];
    takeSetting3(state, m[9]);
  }
  return event(kEventStatusReport, 0, 0);
}

ParsedMessage parseMakerMessage(Message m, VendorDeviceState& state) {
  // Without a command byte before the end byte there is nothing to act on.
  if (!reaches(m, kCommandPosition)) return {};
  const std::uint8_t command = m[kCommandPosition];
  switch (command) {
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x33: {
      // The setting's byte sits at position 5; a shorter message returns the default result.
      if (!reaches(m, 5)) return {};
      if (command == 0x30) takeSetting0(state, m[5]);
      if (command == 0x31) takeSetting1(state, m[5]);
      if (command == 0x32) takeSetting2(state, m[5]);
      if (command == 0x33) takeSetting3(state, m[5]);
      return event(kEventSettingChanged, 0, 0);
    }
    case 0x3E:
      if (!reaches(m, 6)) return {};
      // The two data bytes form a 14-bit value, high byte first: 0x10 and 0x05 give 16 * 128 + 5 =
      // 2053.
      return event(kEventFourteenBit, 0, m[5] * 128 + m[6]);
    case 0x6B:
      // The calibration answers carry no data and change no state.
      return only(ParsedMessage::calibrationStepDone);
    case 0x6C:
      return only(ParsedMessage::calibrationSuccess);
    case 0x6D:
      return only(ParsedMessage::calibrationFailure);
    case 0x7C:
      // An H unit reports through position 10, an I unit through 9.
      if (!reaches(m, m[3] == VendorUnits::kModelByteM9v ? 10 : m[3] == VendorUnits::kModelByteP34e ? 9 : 7))
        return {};
      return parseStatusReport(m, state);
    // Three version bytes at positions 5..7; the parse also asks for a status report.
    case 0x7E: {
      if (!reaches(m, 7)) return {};
      setVersion(state, m, 5);
      ParsedMessage parsed = event(kEventVersion, 0, 0);
      parsed.requestStatus = true;
      return parsed;
    }
    default:
      // Switch and pedal commands need their value byte at position 5.
      if (command >= 0x20 && command <= 0x26 && reaches(m, 5)) return parseSwitchOrPedal(m, command, state);
      return {};
  }
}

// The reply must be at least 15 bytes, begin with the expected universal header and the maker
// byte, and name a known model at position 6. The model and the version bytes at 11..13 are
// stored, and a status request is asked for.
ParsedMessage parseIdentityReply(Message m, VendorDeviceState& state) {
  static constexpr std::uint8_t kReplyHead[] = {kStart, 0x7E, kAllDevices, 0x06, 0x02, kMaker};
  if (m.size() < kIdentityReplyLength || std::memcmp(m.data(), kReplyHead, sizeof kReplyHead) != 0) return {};
  const int model = VendorUnits::linkModelFromModelByte(m[6]);
  if (model == VendorUnits::kLinkModelUnknown) return {};
  state.model = model;
  setVersion(state, m, 11);
  ParsedMessage parsed = only(ParsedMessage::identified);
  parsed.requestStatus = true;
  return parsed;
}

}  // namespace

// The message is data.size() + 6 bytes long: five header bytes, the data, and the end byte.
std::vector<std::uint8_t> makerMessage(std::uint8_t modelByte, std::uint8_t command,
                                       std::span<const std::uint8_t> data) {
  // Sized once and filled in place (an insert after a braced list trips a
  // false bounds warning of the optimiser).
  std::vector<std::uint8_t> message(data.size() + 6);
  message[0] = kStart;
  message[1] = kMaker;
  message[2] = kAllDevices;
  message[3] = modelByte;
  message[4] = command;
  std::copy(data.begin(), data.end(), message.begin() + 5);
  message.back() = kEnd;
  return message;
}

// Splits the value into index (high byte) and state (low byte); 0x037F gives data {0x03, 0x7F} and
// an 8-byte message.
std::vector<std::uint8_t> ledMessage(std::uint8_t modelByte, int indexAndState) {
  const std::uint8_t data[] = {static_cast<std::uint8_t>((indexAndState >> 8) & 0xFF),
                               static_cast<std::uint8_t>(indexAndState & 0xFF)};
  return makerMessage(modelByte, kLed, data);
}

std::vector<std::uint8_t> identityRequest() { return {kStart, 0x7E, kAllDevices, 0x06, 0x01, kEnd}; }

// Any message is accepted only when it has at least 4 bytes and ends with the end byte; otherwise
// the default result comes back.
ParsedMessage parseVendorMessage(Message message, VendorDeviceState& state) {
  if (message.size() < 4 || message.back() != kEnd) return {};
  if (message[0] == kStart && message[1] == kMaker && message[2] == kAllDevices)
    return parseMakerMessage(message, state);
  // A framed message without the maker header is tried as an identity reply, which rejects it when
  // its head does not match.
  return parseIdentityReply(message, state);
}

// The text is zeroed first, so a release matching neither form leaves it empty.
void firmwareTextFromRelease(std::uint16_t release, char (&text)[64]) {
  std::memset(text, 0, sizeof text);
  const unsigned v = release;
  // Below 0x1000 the high and low bytes print side by side: 0x0105 gives "v15", 0x0112 gives
  // "v118".
  if (v < 0x1000) {
    std::snprintf(text, sizeof text, "v%u%u", v >> 8, v & 0xFF);
    return;
  }
  // From 0x1000 on, bits 4..7 choose the form and bits 12..15 the major number: 0x2003 gives
  // "v2.0.0", 0x2010 gives "LE v2.0.0".
  const unsigned variant = (v >> 4) & 0xF;
  if (variant == 0) std::snprintf(text, sizeof text, "v%u.0.0", v >> 12);
  if (variant == 1) std::snprintf(text, sizeof text, "LE v%u.0.0", v >> 12);
}

}  // namespace VendorIO
