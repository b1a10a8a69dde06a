// The assignments of a new patch, for records written apart from any
// instance (a new bank's records, a cleared stored patch): the blank
// assignment block, every target slot cleared; none are read.
#pragma once

#include <cstdint>
#include <vector>

#include "plugin/core/patch/PatchAssigner.h"

class BlankAssignments final : public PatchAssigner {
public:
  // Appends the blank block (AssignBlob::kSize bytes).
  static void writeBlock(std::vector<std::uint8_t>& block);

  void saveAssignments(std::vector<std::uint8_t>& block) override { writeBlock(block); }
  bool loadAssignments(const std::uint8_t*, std::size_t) override { return true; }
};
