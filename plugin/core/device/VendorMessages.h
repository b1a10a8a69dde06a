// The plug-in's system-exclusive vocabulary with the interface: the commands
// the device link sends (maker frame F0, maker byte, 7F, model byte, command,
// data, F7, and the universal identity request) and the parser of what the
// interface sends back. Pure functions on bytes and a state copy; the link
// calls them under its locks, the tests and the fuzz target directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "plugin/core/device/ControlEvent.h"
#include "plugin/core/device/VendorIOLink.h"

namespace VendorIO {

// Commands to the interface.
enum Command : std::uint8_t {
  kLed = 0x61,
  kCalibrationStart = 0x68,
  kCalibrationStep1 = 0x69,
  kCalibrationStep2 = 0x6A,
  kCalibrationEnd = 0x6E,
  kStatusRequest = 0x7B,
};

// Device event kinds the link writes into the hub's event record besides
// the control kinds 1..5 of ControlEvent.
enum EventKind : int {
  kEventVersion = 6,
  kEventStatusReport = 7,
  kEventSettingChanged = 8,
  kEventFourteenBit = 12,
};

// A maker frame with no data (6 bytes) or with data bytes before the end byte.
std::vector<std::uint8_t> makerMessage(std::uint8_t modelByte, std::uint8_t command,
                                       std::span<const std::uint8_t> data = {});
// setLed's argument: the LED index in the high byte, 0x7F or 0x00 in the low.
std::vector<std::uint8_t> ledMessage(std::uint8_t modelByte, int indexAndState);
std::vector<std::uint8_t> identityRequest();

// What one received message asks of the link.
struct ParsedMessage {
  enum Action : int {
    ignored,
    deviceEvent,         // write `event` into the listener's record, onDeviceEvent
    identified,          // onDeviceIdentified
    calibrationStepDone,
    calibrationSuccess,
    calibrationFailure,
  };
  Action action = ignored;
  ControlEvent event;
  bool requestStatus = false;  // send a status request
};

// Parses one message of the interface, updating `state`. Malformed,
// truncated and foreign messages leave the state alone and are ignored.
ParsedMessage parseVendorMessage(std::span<const std::uint8_t> message, VendorDeviceState& state);

// The interface's version text from its device release number.
void firmwareTextFromRelease(std::uint16_t release, char (&text)[64]);

}  // namespace VendorIO
