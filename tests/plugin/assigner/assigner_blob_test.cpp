/*
 * Tests the assigner's saved block of assignments byte for byte, building expected blocks here
 * from little-endian 32-bit fields and comparing them with what saveAssignments appends. The
 * layout used is 9 controllers of 136 bytes, each with 5 records of six 32-bit fields starting 16
 * bytes in, 1224 bytes in all. The tests round-trip a full block, load short and null blocks, and
 * load out-of-range records, checking the saved bytes and the infos and control events they lead
 * to.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/core/assigner/Assigner.h"
#include "tests/plugin/assigner/assigner_fakes.h"

namespace {

using assigner_test::FakeAssignerController;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kBlock = 1224;

// Expected bytes built here, not by the assigner's writer.
void putI32(Bytes& block, std::size_t at, std::int32_t value) {
  // Writes the value's two's-complement bits low byte first, so -1 becomes four 0xFF bytes.
  for (int b = 0; b < 4; ++b) block[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * b));
}
// Slots count from 1: controller 2, slot 3 starts at 2*136 + 16 + 2*24 = 336.
std::size_t recordAt(int controller, int slot) { return static_cast<std::size_t>(controller) * 136 + 16 + static_cast<std::size_t>(slot - 1) * 24; }
void putRecord(Bytes& block, int controller, int slot, std::array<std::int32_t, 6> fields) {
  for (std::size_t f = 0; f < 6; ++f) putI32(block, recordAt(controller, slot) + 4 * f, fields[f]);
}
// The field values the tests expect in every record that holds no assignment.
constexpr std::array<std::int32_t, 6> kCleared = {-1, 0, 0, 52, -1, 0};

Bytes blankBlock() {
  Bytes block(kBlock, 0);
  for (int c = 0; c < 9; ++c)
    for (int slot = 1; slot <= 5; ++slot) putRecord(block, c, slot, kCleared);
  return block;
}

// Every one of the 45 target slots different: position 100 + n, parameter
// n, positions n % 53 and 52 - n % 53, the four target kinds in turn.
std::array<std::int32_t, 6> fullRecord(int n) {
  static constexpr std::int32_t kinds[4] = {256, 512, 768, 769};
  // For n = 6: position 106, parameter 6, positions 6 and 46, and kinds[2], which is 768.
  return {100 + n, n, n % 53, 52 - n % 53, kinds[n % 4], 0};
}
// Maps a target kind to the item kind placed in the chain: 256 gives 1, 512 gives 2, and 768 and
// 769 both give 5.
int itemKindFor(std::int32_t kind) { return kind == 256 ? 1 : kind == 512 ? 2 : 5; }

class AssignerBlobTest : public ::testing::Test {
protected:
  AssignerBlobTest() : assigner(commands, commands.poster()) {}

  Bytes saved() {
    // One leading byte checks that the writer appends rather than overwrites; it is stripped from
    // the returned copy.
    Bytes block{0xAB};  // appended after what is there
    assigner.saveAssignments(block);
    EXPECT_EQ(block.size(), kBlock + 1);
    EXPECT_EQ(block[0], 0xAB);
    return Bytes(block.begin() + 1, block.end());
  }

  Bytes fullBlock() {
    Bytes block(kBlock, 0);
    for (int n = 0; n < 45; ++n) {
      putRecord(block, n / 5, n % 5 + 1, fullRecord(n));
      // Each target's chain position gets an item of the matching kind with 60 steps, which the
      // round-trip test expects back as stepHigh.
      commands.place(100 + n, itemKindFor(fullRecord(n)[4]), 60);
    }
    return block;
  }

  FakeAssignerController commands;
  Assigner assigner;
};

TEST_F(AssignerBlobTest, BlankAssignmentsAreTheBlankBlock) {
  EXPECT_EQ(saved(), blankBlock());
  NetListItem* item = commands.place(0, 5);
  ASSERT_TRUE(assigner.assignTarget(item, 0, 1, 1, 0, false));
  // Clearing after one assignment must give the same bytes as never assigning.
  assigner.clearAssignments();
  EXPECT_EQ(saved(), blankBlock());
  // A blank block read back writes the same bytes.
  const Bytes blank = blankBlock();
  assigner.loadAssignments(blank.data(), blank.size());
  EXPECT_EQ(saved(), blankBlock());
}

TEST_F(AssignerBlobTest, AllFortyFiveTargetsSurviveTheRoundTrip) {
  const Bytes block = fullBlock();
  ASSERT_TRUE(assigner.loadAssignments(block.data(), block.size()));
  EXPECT_EQ(saved(), block);
  const auto h621 = assigner.getAssignInfos(1);
  const auto h620 = assigner.getAssignInfos(0);
  // Controllers 0 to 6 land in group 1 and controllers 7 and 8 in group 0, six infos each, so 7*6
  // = 42 and 2*6 = 12.
  ASSERT_EQ(h621.size(), 42u);
  ASSERT_EQ(h620.size(), 12u);
  for (int n = 0; n < 45; ++n) {
    const int c = n / 5;
    // Controller c's infos start at c*6 within its group, with its targets after it; for n = 13,
    // controller 2 slot 4 is entry 2*6 + 3 + 1 = 16 of h621.
    const AssignInfo& info = c < 7 ? h621[static_cast<std::size_t>(c * 6 + n % 5 + 1)]
                                   : h620[static_cast<std::size_t>((c - 7) * 6 + n % 5 + 1)];
    EXPECT_EQ(info.chainPos, 100 + n);
    EXPECT_EQ(info.param, n);
    EXPECT_EQ(info.tap, fullRecord(n)[4] == 769) << n;
    // A tap target's first name is TAP; the others take the fake item's Param name for their
    // parameter.
    EXPECT_EQ(info.names[0], info.tap ? juce::String("TAP") : "Param " + juce::String(n)) << n;
    EXPECT_EQ(info.maxStep, info.stepAt(info.maxPos));
    EXPECT_EQ(info.stepHigh, 60);
  }
  EXPECT_EQ(h621[0].controllerName, "PEDAL");
  EXPECT_EQ(h621[6 * 6].controllerName, "SWITCH 5");
  EXPECT_EQ(h620[6].controllerName, "EXT SWITCH");
}

TEST_F(AssignerBlobTest, ShortBlocksLeaveTheRecordsBeyondThemCleared) {
  const Bytes full = fullBlock();
  // Sizes cut before the first record, one byte short of its end, exactly at its end, mid-block
  // and one short of the whole block; only records wholly inside the size are kept.
  for (std::size_t size : {std::size_t{0}, std::size_t{15}, recordAt(0, 1) + 23, recordAt(0, 1) + 24, std::size_t{600},
                           kBlock - 1}) {
    ASSERT_TRUE(assigner.loadAssignments(full.data(), size));
    Bytes expected = blankBlock();
    for (int n = 0; n < 45; ++n)
      if (recordAt(n / 5, n % 5 + 1) + 24 <= size) putRecord(expected, n / 5, n % 5 + 1, fullRecord(n));
    EXPECT_EQ(saved(), expected) << size << " bytes";
    // The number of infos does not depend on how many records were read.
    EXPECT_EQ(assigner.getAssignInfos(1).size(), 42u);
    EXPECT_EQ(assigner.getAssignInfos(0).size(), 12u);
  }
  // A null block of size zero also leaves every record cleared.
  assigner.loadAssignments(nullptr, 0);
  EXPECT_EQ(saved(), blankBlock());
}

TEST_F(AssignerBlobTest, CorruptRecordsAreClampedOrCleared) {
  commands.place(4, 5);
  Bytes block = blankBlock();
  putRecord(block, 0, 1, {4, 1, -7, 99, 768, 0});  // positions outside 0..52
  putRecord(block, 2, 3, {4, 1, 0, 52, 1234, 0});  // unknown kind
  putRecord(block, 8, 5, {4, 2, 30, 40, -1, 0});   // no target kind: positions 0
  ASSERT_TRUE(assigner.loadAssignments(block.data(), block.size()));
  Bytes expected = blankBlock();
  // The unknown-kind record at controller 2, slot 3 is expected cleared, so only the other two are
  // set here.
  putRecord(expected, 0, 1, {4, 1, 0, 52, 768, 0});
  putRecord(expected, 8, 5, {4, 2, 0, 0, -1, 0});
  EXPECT_EQ(saved(), expected);
  // A pedal press on the clamped target stays within the item's steps.
  commands.forget();
  // The item at position 4 was placed with the default of 100 steps, and the one applied control
  // carries 100.
  assigner.onControlEvent({1, 0, 127}, ControlSource::hardware);
  ASSERT_EQ(commands.applied().size(), 1u);
  EXPECT_EQ(commands.applied()[0].value, 100);
}

}  // namespace
