/*
 * Appends the blank assignment block: AssignBlob::kSize zero bytes, with every target slot
 * (1..kTargetSlots) of each controller written from a default AssignInfo.
 */
#include "plugin/core/patch/BlankAssignments.h"

#include "plugin/core/patch/AssignBlob.h"
#include "plugin/core/patch/AssignInfo.h"

void BlankAssignments::writeBlock(std::vector<std::uint8_t>& block) {
  // Offsets are relative to at, so bytes already in block stay untouched.
  const std::size_t at = block.size();
  block.resize(at + AssignBlob::kSize, 0);
  const AssignInfo cleared;
  for (int c = 0; c < AssignBlob::kH621Controllers + AssignBlob::kH620Controllers; ++c)
    for (int slot = 1; slot <= AssignBlob::kTargetSlots; ++slot)
      AssignBlob::writeRecord(block.data() + at + AssignBlob::recordOffset(c, slot), cleared);
}
