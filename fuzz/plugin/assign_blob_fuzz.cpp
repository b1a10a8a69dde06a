// Assignment blocks from patch records: arbitrary bytes of arbitrary size
// through the assigner's reader, against a chain whose items stand at the
// positions the input names. The lists must stay complete, every position
// within 0..52 and every kind known, what is written back must read back
// the same, and foot controls must only ask for steps the items have.
// Input: 1 byte item-kind selector, 2 bytes chain-position mask, 2 bytes
// block size (little-endian), then the block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/support/fuzz_reached.h"
#include "plugin/core/assigner/Assigner.h"
#include "tests/plugin/assigner/assigner_fakes.h"

namespace {

void checkLists(const Assigner& assigner) {
  const auto h621 = assigner.getAssignInfos(1);
  const auto h620 = assigner.getAssignInfos(0);
  if (h621.size() != 42 || h620.size() != 12) std::abort();
  for (const auto* list : {&h621, &h620})
    for (const AssignInfo& info : *list)
      if (info.minPos < 0 || info.minPos > 52 || info.maxPos < 0 || info.maxPos > 52 || !AssignInfo::isKnownKind(info.kind))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  constexpr int kSteps = 17;
  assigner_test::FakeAssignerController commands;
  const int kinds[4] = {1, 2, 3, 5};
  const unsigned mask = data[1] | (data[2] << 8);
  for (int position = 0; position < 16; ++position)
    if (mask & (1u << position)) commands.place(position, kinds[(data[0] >> (position % 4 * 2)) & 3], kSteps);
  const std::size_t claimed = data[3] | (data[4] << 8);
  const std::uint8_t* block = data + 5;
  const std::size_t blockSize = std::min(claimed, size - 5);

  Assigner assigner(commands, commands.poster());
  fuzz_support::reached();
  assigner.loadAssignments(block, blockSize);
  checkLists(assigner);
  std::vector<std::uint8_t> written;
  assigner.saveAssignments(written);
  if (written.size() != 1224) std::abort();
  assigner.loadAssignments(written.data(), written.size());
  std::vector<std::uint8_t> again;
  assigner.saveAssignments(again);
  if (again != written) std::abort();

  commands.forget();
  for (int value : {0, 64, 127, 500}) assigner.onControlEvent({1, 0, value}, ControlSource::hardware);
  for (int index = 0; index < 5; ++index) assigner.onControlEvent({2, index, 127}, ControlSource::hardware);
  for (const auto& ctrl : commands.applied())
    if (ctrl.kind == 2 && (ctrl.value < 0 || ctrl.value > kSteps)) std::abort();
  assigner.updateAssignerTargets();
  checkLists(assigner);
  return 0;
}
