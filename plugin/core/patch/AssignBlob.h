// The assignment block inside every patch record: 1224 bytes, the seven
// H621 controllers then the two H620 controllers, 136 bytes each: 16 zero
// bytes for the name slot, then five target records of six little-endian
// int32 {chainPos, param, minPos, maxPos, kind, reserved}. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

struct AssignInfo;

namespace AssignBlob {

inline constexpr int kH621Controllers = 7;
inline constexpr int kH620Controllers = 2;
inline constexpr int kTargetSlots = 5;
inline constexpr std::size_t kNameSlotBytes = 16;
inline constexpr std::size_t kRecordBytes = 24;
inline constexpr std::size_t kControllerBytes = kNameSlotBytes + kTargetSlots * kRecordBytes;
inline constexpr std::size_t kSize = (kH621Controllers + kH620Controllers) * kControllerBytes;
static_assert(kSize == 1224);

struct Record {
  std::int32_t chainPos = -1;
  std::int32_t param = 0;
  std::int32_t minPos = 0;
  std::int32_t maxPos = 52;
  std::int32_t kind = -1;
  std::int32_t reserved = 0;
};

// `controller` counts the H621's 0..6 then the H620's as 7 and 8; slot 1..5.
std::size_t recordOffset(int controller, int slot);

void writeRecord(std::uint8_t* at, const AssignInfo& info);

// The record at its offset when the block's `size` holds all of it, with
// positions clamped to 0..52; a kind the assigner does not know reads as a
// cleared record.
std::optional<Record> readRecord(const std::uint8_t* block, std::size_t size, int controller, int slot);

}  // namespace AssignBlob
