// Stands in for the instance's assigner: writes the blank assignment block
// (1224 bytes: 9 controllers, each 16 zero bytes and five cleared target
// records {-1, 0, 0, 52, -1, 0}) and reads nothing. Stateless; any thread.
#pragma once

#include "plugin/core/patch/PatchAssigner.h"

inline constexpr std::size_t kAssignBlockSize = 1224;

class BlankAssigner : public PatchAssigner {
public:
  void saveAssignments(std::vector<std::uint8_t>& block) override;
  bool loadAssignments(const std::uint8_t* block, std::size_t size) override;
};
