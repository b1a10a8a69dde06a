// The two interfaces go by three numberings: the device link's model (1 the
// M9v, 2 the P3.4e, 0 not identified), the assigner's machine (0 the H620 =
// M9v, 1 the H621 = P3.4e, 2 while unknown) and the unit of a live control
// report (RTMInf: 0 the H620's controls, 1 the H621's). On the wire both
// are the model byte 'H' or 'I'. This is the one place that converts
// between them. Plain constants and functions.
#pragma once

#include <cstdint>

namespace VendorUnits {

inline constexpr std::uint8_t kModelByteM9v = 0x48;   // 'H'
inline constexpr std::uint8_t kModelByteP34e = 0x49;  // 'I'

// The device link's `VendorDeviceState::model`.
inline constexpr int kLinkModelUnknown = 0;
inline constexpr int kLinkModelM9v = 1;
inline constexpr int kLinkModelP34e = 2;

// The assigner's `machineModel` and the machine argument of its operations.
inline constexpr int kMachineH620 = 0;
inline constexpr int kMachineH621 = 1;
inline constexpr int kMachineUnknown = 2;

// RTMInf's unit.
inline constexpr int kRtmUnitH620 = 0;
inline constexpr int kRtmUnitH621 = 1;

// 0 for any byte other than 'H' and 'I'.
constexpr int linkModelFromModelByte(int byte) {
  return byte == kModelByteM9v ? kLinkModelM9v : byte == kModelByteP34e ? kLinkModelP34e : kLinkModelUnknown;
}

// The model byte a command carries: 0 while the model is not identified.
constexpr std::uint8_t modelByteFromLinkModel(int model) {
  return model == kLinkModelM9v ? kModelByteM9v : model == kLinkModelP34e ? kModelByteP34e : 0;
}

// kMachineUnknown for any byte other than 'H' and 'I'.
constexpr int machineFromModelByte(int byte) {
  return byte == kModelByteM9v ? kMachineH620 : byte == kModelByteP34e ? kMachineH621 : kMachineUnknown;
}

constexpr int machineFromLinkModel(int model) { return machineFromModelByte(modelByteFromLinkModel(model)); }

// The model byte instance event 3 hands the assigner for a link model; 0
// when the model is not identified.
constexpr char modelByteForAssigner(int linkModel) { return static_cast<char>(modelByteFromLinkModel(linkModel)); }

constexpr int rtmUnitFromMachine(int machine) { return machine == kMachineH620 ? kRtmUnitH620 : kRtmUnitH621; }

}  // namespace VendorUnits
