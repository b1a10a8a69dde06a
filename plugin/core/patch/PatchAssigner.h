// The assigner as the patch record sees it: the assignment block that rides
// in every record. The instance's assigner implements it, and
// BlankAssignments writes a new patch's. Called under the patch's lock, on whatever thread
// writes or applies the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class PatchAssigner {
public:
  virtual ~PatchAssigner() = default;
  // Appends the assignment block.
  virtual void saveAssignments(std::vector<std::uint8_t>& block) = 0;
  // Reads a record's assignment block of `size` bytes and nothing beyond it;
  // the answer becomes the apply's result.
  virtual bool loadAssignments(const std::uint8_t* block, std::size_t size) = 0;
};
