/*
 * Reads and writes one assignment target record at its byte offset inside a patch's assignment
 * block; reading checks the block size, resets unknown kinds and clamps the positions.
 */
#include "plugin/core/patch/AssignBlob.h"

#include <algorithm>

#include "plugin/core/patch/AssignInfo.h"
#include "plugin/core/patch/RecordBytes.h"

namespace AssignBlob {

// Slot is 1-based. Example: controller 7, slot 1 gives 7 * 136 + 16 = 968; controller 8, slot 5
// gives 1200, whose record ends at 1224.
std::size_t recordOffset(int controller, int slot) {
  return static_cast<std::size_t>(controller) * kControllerBytes + kNameSlotBytes +
         static_cast<std::size_t>(slot - 1) * kRecordBytes;
}

void writeRecord(std::uint8_t* at, const AssignInfo& info) {
  const std::int32_t fields[6] = {info.chainPos, info.param, info.minPos, info.maxPos, info.kind, info.reserved};
  // Each int32 is written through its unsigned bit pattern, so -1 stores as 0xFFFFFFFF.
  for (std::size_t i = 0; i < 6; ++i) writeU32(at + 4 * i, static_cast<std::uint32_t>(fields[i]));
}

std::optional<Record> readRecord(const std::uint8_t* block, std::size_t size, int controller, int slot) {
  const std::size_t at = recordOffset(controller, slot);
  // A null or short block gives nullopt, unlike an unknown kind, which reads as a cleared record.
  if (block == nullptr || size < at + kRecordBytes) return std::nullopt;
  const std::uint8_t* p = block + at;
  Record record{readI32(p), readI32(p + 4), readI32(p + 8), readI32(p + 12), readI32(p + 16), readI32(p + 20)};
  // The default record has chainPos -1, maxPos 52 and kind -1.
  if (!AssignInfo::isKnownKind(record.kind)) return Record{};
  record.minPos = std::clamp(record.minPos, 0, AssignInfo::kPositions);
  record.maxPos = std::clamp(record.maxPos, 0, AssignInfo::kPositions);
  return record;
}

}  // namespace AssignBlob
