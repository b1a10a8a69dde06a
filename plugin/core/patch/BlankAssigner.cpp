#include "plugin/core/patch/BlankAssigner.h"

#include "plugin/core/patch/RecordBytes.h"

namespace {

constexpr int kControllers = 7 + 2;  // the larger unit's, then the smaller's
constexpr int kTargets = 5;
constexpr std::size_t kControllerNameSlot = 16;
constexpr std::int32_t kClearedTarget[6] = {-1, 0, 0, 52, -1, 0};

}  // namespace

void BlankAssigner::saveAssignments(std::vector<std::uint8_t>& block) {
  for (int c = 0; c < kControllers; ++c) {
    block.insert(block.end(), kControllerNameSlot, 0);
    for (int t = 0; t < kTargets; ++t)
      for (std::int32_t field : kClearedTarget) appendI32(block, field);
  }
}

bool BlankAssigner::loadAssignments(const std::uint8_t*, std::size_t) { return true; }
