// Programs, working patches, bank slots and the state chunk of the audio
// processor, on a bank folder of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "plugin/core/foundation/SettingsFiles.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/patch/RecordBytes.h"
#include "plugin/core/processor/StateChunk.h"
#include "tests/plugin/controller/controller_fakes.h"
#include "tests/plugin/dsp_main_fixture.h"

namespace dsptest {
namespace {

using recordtest::Bytes;

// Fills the 128 program slots. Odd slots hold a one-item TestAmp chain and even slots an empty
// chain, so "live7" has chain count 1 and "live8" has 0.
std::vector<Bytes> programRecords(const std::string& prefix) {
  std::vector<Bytes> records;
  for (int i = 0; i < 128; ++i)
    records.push_back(chainRecord(prefix + std::to_string(i), i % 2 ? std::vector<std::string>{"TestAmp"} : std::vector<std::string>{}));
  return records;
}

// Copies the host chunk into Bytes so tests can compare whole chunks with ==.
Bytes stateOf(DspMain& processor) {
  juce::MemoryBlock block;
  processor.getStateInformation(block);
  const auto* data = static_cast<const std::uint8_t*>(block.getData());
  return Bytes(data, data + block.getSize());
}

void setState(DspMain& processor, const Bytes& chunk) {
  processor.setStateInformation(chunk.data(), static_cast<int>(chunk.size()));
}

// ensureInitialised runs first; && skips selectBank when initialisation fails.
bool selectBank(DspMain& processor, int bank) {
  return processor.ensureInitialised() && processor.getPatchManager().selectBank(bank);
}

class DspMainState : public DspMainTest {
protected:
  // The banks written here are indexed in the tests as 0 for Live and 1 for Studio.
  DspMainState() {
    writeBank("Live", programRecords("live"));
    writeBank("Studio", programRecords("studio"));
  }
};

// readHeader clamps what a host hands back. Mode 3 or -1 becomes 2, and program 128 or -1 becomes
// 0. Level 2.0 becomes 1.0 and -0.5 becomes 0.0, while NaN or infinity leaves no level. Any
// nonzero edited flag, such as 7, reads as true.
TEST(StateChunkHeader, FieldsFromTheHostAreBroughtIntoRange) {
  struct Case {
    std::int32_t mode, program;
    float level;
    std::int32_t edited;
    int wantMode, wantProgram;
    std::optional<float> wantLevel;
    bool wantEdited;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {1, 5, 0.25f, 1, 1, 5, 0.25f, true},
      {3, 128, 2.0f, 7, 2, 0, 1.0f, true},
      {-1, -1, -0.5f, 0, 2, 0, 0.0f, false},
      {0, 127, nan, 0, 0, 127, std::nullopt, false},
      {2, 0, inf, 0, 2, 0, std::nullopt, false},
  };
  for (const Case& c : cases) {
    // Zero-filled, so the copied path is NUL-terminated inside its field.
    Bytes chunk(StateChunk::kHeaderSize, 0);
    std::memcpy(chunk.data(), "/banks/Live.qvb", 15);
    // The fields are written raw at the offsets that readHeader reads, so the out-of-range values
    // reach it unchanged.
    writeU32(chunk.data() + 260, static_cast<std::uint32_t>(c.mode));
    writeU32(chunk.data() + 264, std::bit_cast<std::uint32_t>(c.level));
    writeU32(chunk.data() + 268, static_cast<std::uint32_t>(c.program));
    writeU32(chunk.data() + 372, static_cast<std::uint32_t>(c.edited));
    const auto header = StateChunk::readHeader(chunk.data(), chunk.size());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->bankPath, "/banks/Live.qvb");
    EXPECT_EQ(header->inputMode, c.wantMode) << c.mode;
    EXPECT_EQ(header->program, c.wantProgram) << c.program;
    EXPECT_EQ(header->outputLevel, c.wantLevel) << c.level;
    EXPECT_EQ(header->patchEdited, c.wantEdited);
  }
  // A path field with no terminator reads as an empty path. A buffer one byte shorter than a
  // header yields no header at all.
  Bytes unterminated(StateChunk::kHeaderSize, 'a');
  EXPECT_EQ(StateChunk::readHeader(unterminated.data(), unterminated.size())->bankPath, "");
  EXPECT_FALSE(StateChunk::readHeader(unterminated.data(), StateChunk::kHeaderSize - 1));
}

TEST(StateChunkHeader, LongPathsAreCutOnACharacterBoundaryAndReservedBytesAreZero) {
  // 258 ASCII bytes, then a three-byte character across the field's end.
  const std::string path = std::string(258, 'p') + "\xE2\x82\xAC" + "tail.qvb";
  Bytes chunk;
  StateChunk::appendHeader(chunk, path, 1, 0.5f, 9, true);
  ASSERT_EQ(chunk.size(), StateChunk::kHeaderSize);
  EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 258), std::string(258, 'p'));
  // Both bytes after the 258 kept ones are zero, because the path is cut before the character
  // rather than inside it.
  EXPECT_EQ(chunk[258], 0);
  EXPECT_EQ(chunk[259], 0);
  // Bytes 272 up to the edited flag at 372 must be zero.
  for (std::size_t i = 272; i < 372; ++i) ASSERT_EQ(chunk[i], 0) << i;
  EXPECT_EQ(readI32(chunk.data() + 268), 9);
  EXPECT_EQ(readI32(chunk.data() + 372), 1);
}

TEST_F(DspMainState, ProgramsComeFromTheCurrentBankAndSwitchTheEditedPatch) {
  DspMain processor;
  ASSERT_TRUE(selectBank(processor, 0));
  EXPECT_EQ(processor.getProgramName(7), "live7");
  // Slot 128 is past the bank's 128 programs, so its name is empty.
  EXPECT_EQ(processor.getProgramName(128), "");
  processor.setCurrentProgram(7);
  EXPECT_EQ(processor.getCurrentProgram(), 7);
  EXPECT_EQ(processor.getCurrentPatch(), processor.getEditedPatch());
  EXPECT_EQ(processor.getEditedPatch()->getName(), "live7");
  EXPECT_EQ(processor.getEditedPatch()->getChain().getCount(), 1);
  // The stored patch holds the slot too; it is built when it is selected.
  processor.selectWorkingPatch(1);
  EXPECT_TRUE(processor.isStoredPatchCurrent());
  EXPECT_EQ(processor.getStoredPatch()->getName(), "live7");
  // Index 5 still leaves the stored patch current.
  processor.selectWorkingPatch(5);
  EXPECT_TRUE(processor.isStoredPatchCurrent());
  // An out-of-range program is ignored and program 7 stays current.
  processor.setCurrentProgram(500);
  EXPECT_EQ(processor.getCurrentProgram(), 7);
  processor.setCurrentProgram(8);
  EXPECT_EQ(processor.getCurrentPatch(), processor.getEditedPatch());
  EXPECT_EQ(processor.getEditedPatch()->getName(), "live8");
  EXPECT_EQ(processor.getEditedPatch()->getChain().getCount(), 0);
}

// A processor whose controller has an editor to tell things to.
class ProcessorWithEditor : public DspMain {
public:
  // Hands the controller a recording editor, so the test can list what it was told.
  InstanceEditor* getInstanceEditor() override { return &editor; }
  yelt::test::RecordingEditor editor;
};

TEST_F(DspMainState, SelectingTheCurrentProgramAgainPostsNothingAndKeepsTheEdits) {
  ProcessorWithEditor processor;
  ASSERT_TRUE(selectBank(processor, 0));
  // Each real program change posts exactly these two calls.
  const std::vector<std::string> patchChange{"refresh all", "refresh patch list"};
  processor.setCurrentProgram(7);
  yelt::test::pumpPending();
  ASSERT_EQ(processor.editor.calls(), patchChange);
  processor.getEditedPatch()->setName("edited");
  // Reselecting program 7 posts nothing and keeps the edited name.
  processor.setCurrentProgram(7);
  yelt::test::pumpPending();
  EXPECT_EQ(processor.editor.calls(), patchChange);
  EXPECT_EQ(processor.getEditedPatch()->getName(), "edited");
  processor.setCurrentProgram(8);
  yelt::test::pumpPending();
  // Switching to program 8 adds the same two calls, making four, and reloads the slot.
  EXPECT_EQ(processor.editor.calls().size(), 4u);
  EXPECT_EQ(processor.getEditedPatch()->getName(), "live8");
}

TEST_F(DspMainState, StoringTheEditedPatchWritesTheSlotAndFollowsIt) {
  DspMain processor;
  ASSERT_TRUE(selectBank(processor, 0));
  processor.setCurrentProgram(3);
  processor.getEditedPatch()->setName("mine");
  // Into the current slot: the stored patch takes the record, the edited one stays current.
  ASSERT_TRUE(processor.storeEditedPatch(0, 3));
  EXPECT_EQ(processor.getProgramName(3), "mine");
  processor.selectWorkingPatch(1);
  EXPECT_EQ(processor.getStoredPatch()->getName(), "mine");
  // Into another bank's slot: that bank and slot become current.
  ASSERT_TRUE(processor.storeEditedPatch(1, 20));
  EXPECT_EQ(processor.getPatchManager().getCurrentBank(), 1);
  EXPECT_EQ(processor.getCurrentProgram(), 20);
  EXPECT_EQ(processor.getProgramName(20), "mine");
  EXPECT_EQ(processor.getCurrentPatch(), processor.getEditedPatch());
  // Bank 5 and slot 128 are out of range, so the store fails.
  EXPECT_FALSE(processor.storeEditedPatch(5, 0));
  EXPECT_FALSE(processor.storeEditedPatch(0, 128));
  // Working patch 0 is the edited patch; clearing it gives it the blank name.
  processor.clearWorkingPatch(0);
  EXPECT_EQ(processor.getEditedPatch()->getName(), Patch::kBlankName);
}

TEST_F(DspMainState, ChunkRoundTripsIntoAFreshInstance) {
  Bytes chunk;
  {
    DspMain first;
    ASSERT_TRUE(selectBank(first, 1));
    first.setCurrentProgram(5);
    first.setOutputLevelValue(0.3f);
    first.setInputMode(0);
    first.setPatchEdited(true);
    first.getEditedPatch()->setName("edited");
    chunk = stateOf(first);
    ASSERT_GT(chunk.size(), StateChunk::kHeaderSize);
    // The chunk starts with the bank's path as a NUL-terminated string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk.data())), bankPath("Studio").string());
  }
  DspMain second;
  ASSERT_TRUE(selectBank(second, 0));
  // second starts on bank 0, so the restored bank 1 proves the chunk's path was applied.
  setState(second, chunk);
  EXPECT_EQ(second.getPatchManager().getCurrentBank(), 1);
  EXPECT_EQ(second.getCurrentProgram(), 5);
  EXPECT_FLOAT_EQ(second.getOutputLevelValue(), 0.3f);
  EXPECT_EQ(second.getInputMode(), 0);
  EXPECT_TRUE(second.isPatchEdited());
  EXPECT_EQ(second.getEditedPatch()->getName(), "edited");
  // The edited patch comes back with its edited name but with slot 5's one-item chain.
  EXPECT_EQ(second.getEditedPatch()->getChain().getCount(), 1);
  second.selectWorkingPatch(1);
  EXPECT_EQ(second.getStoredPatch()->getName(), "studio5");
  second.selectWorkingPatch(0);
  // After returning to the edited patch, the new chunk is byte-for-byte the one loaded.
  EXPECT_EQ(stateOf(second), chunk);
}

TEST_F(DspMainState, HeaderOnlyChunkAppliesTheHeaderAndKeepsTheEditedPatch) {
  DspMain processor;
  ASSERT_TRUE(selectBank(processor, 0));
  processor.setCurrentProgram(1);
  Bytes chunk;
  StateChunk::appendHeader(chunk, bankPath("Studio").string(), 1, 0.2f, 9, false);
  setState(processor, chunk);
  pumpMessages();
  // A chunk with only a header applies every header field but raises this alert. The edited patch
  // keeps live1, an odd slot with one item.
  EXPECT_EQ(alerts.messages, std::vector<juce::String>{"Invalid Patch Data."});
  EXPECT_EQ(processor.getPatchManager().getCurrentBank(), 1);
  EXPECT_EQ(processor.getCurrentProgram(), 9);
  EXPECT_EQ(processor.getInputMode(), 1);
  EXPECT_FLOAT_EQ(processor.getOutputLevelValue(), 0.2f);
  EXPECT_EQ(processor.getEditedPatch()->getName(), "live1");
  EXPECT_EQ(processor.getEditedPatch()->getChain().getCount(), 1);
  // Shorter than a header: nothing happens.
  setState(processor, Bytes(chunk.begin(), chunk.end() - 1));
  EXPECT_EQ(processor.getCurrentProgram(), 9);
}

TEST_F(DspMainState, ChunkFieldsOutOfRangeAndUnknownBanksAreMadeSafe) {
  DspMain processor;
  ASSERT_TRUE(processor.ensureInitialised());
  // The output master's initial value 2 is what a NaN level falls back to.
  const float initialLevel = processor.getOutMaster()->getInitialValue(2);
  struct Case {
    std::string path;
    std::int32_t mode, program;
    float level;
    int wantBank, wantProgram, wantMode;
    float wantLevel;
  };
  const std::string cutPath = bankPath("Live").string() + std::string(300, 'x');
  // The cases run in order on one processor, so an unusable path leaves the bank chosen by the
  // case before. Studio stays bank 1 from the second case onward, and the program falls to 0.
  const Case cases[] = {
      {bankPath("Live").string(), 7, 200, 5.0f, 0, 0, 2, 1.0f},
      {bankPath("Studio").string(), -3, 12, std::numeric_limits<float>::quiet_NaN(), 1, 12, 2, initialLevel},
      {(banks / "Gone.qvb").string(), 1, 12, -1.0f, 1, 0, 1, 0.0f},  // not in the folder: program 0
      {cutPath, 0, 12, 0.5f, 1, 0, 0, 0.5f},                         // cut: names no bank
      {bankPath("Live").string().substr(0, bankPath("Live").string().size() - 4), 0, 12, 0.5f, 1, 0, 0, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 80));
    Bytes chunk;
    StateChunk::appendHeader(chunk, c.path, c.mode, c.level, c.program, false);
    // Overwrites whatever appendHeader stored with the case's raw program, such as 200, so
    // setStateInformation meets it unclamped.
    writeU32(chunk.data() + StateChunk::kProgramOffset, static_cast<std::uint32_t>(c.program));
    setState(processor, chunk);
    EXPECT_EQ(processor.getPatchManager().getCurrentBank(), c.wantBank);
    EXPECT_EQ(processor.getCurrentProgram(), c.wantProgram);
    EXPECT_EQ(processor.getInputMode(), c.wantMode);
    EXPECT_FLOAT_EQ(processor.getOutputLevelValue(), c.wantLevel);
  }
}

TEST_F(DspMainState, NothingIsSavedBeforeInitialisationAndSettingsOutliveTheInstance) {
  {
    DspMain untouched;
    juce::MemoryBlock block;
    untouched.getStateInformation(block);
    // Before initialisation the state chunk is empty.
    EXPECT_EQ(block.getSize(), 0u);
    EXPECT_FALSE(untouched.isInitialised());
  }
  {
    DspMain processor;
    ASSERT_TRUE(selectBank(processor, 1));
    processor.setCurrentProgram(11);
    processor.setOutputLevelValue(0.125f);
    processor.setInputMode(1);
  }
  // With the InstanceData singleton deleted, the next instance cannot take these values from a
  // live instance object. They can only come back from what was saved when the earlier processor
  // went away.
  YLazySingleton<InstanceData>::deleteInstance();
  DspMain next;
  ASSERT_TRUE(next.ensureInitialised());
  EXPECT_EQ(next.getPatchManager().getCurrentBank(), 1);
  EXPECT_EQ(next.getCurrentProgram(), 11);
  EXPECT_EQ(next.getEditedPatch()->getName(), "studio11");
  EXPECT_FLOAT_EQ(next.getOutputLevelValue(), 0.125f);
  EXPECT_EQ(next.getInputMode(), 1);
}

}  // namespace
}  // namespace dsptest
