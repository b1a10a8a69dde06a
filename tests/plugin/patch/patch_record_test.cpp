// Reading and applying patch records: the pending record, what a record
// builds, and records whose graph block does not hold together.
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include <gtest/gtest.h>

#include "plugin/core/graph/SharedProcessing.h"
#include "plugin/core/patch/Patch.h"
#include "tests/plugin/blank_assigner.h"
#include "tests/plugin/patch/patch_test_support.h"

namespace {

using recordtest::Bytes;
using recordtest::container;
using recordtest::effect;

// read passes the record's byte range. recordOf wraps a graph in a record with a name, a pickup
// step and the blank assignment block, and recordWithGraph wraps raw graph bytes, well formed or
// not.
class PatchRecords : public patchtest::PatchTest {
protected:
  bool read(Patch& patch, const Bytes& record) { return patch.readPatchRecord(record.data(), record.data() + record.size()); }
  Bytes recordOf(const recordtest::Graph& graph, const std::string& name = "Built", std::int32_t pickup = 0) {
    return recordtest::record(name, pickup, recordtest::blankAssignBlock(), recordtest::graphBlock(graph));
  }
  Bytes recordWithGraph(const Bytes& graph) { return recordtest::record("Broken", 0, recordtest::blankAssignBlock(), graph); }
  static std::vector<std::string> chainNames(Patch& patch) {
    std::vector<std::string> names;
    NetList& chain = patch.getChain();
    for (int i = 0; i < chain.getCount(); ++i) names.push_back(chain.getItem(i)->getTypeName());
    return names;
  }
};

// Counts what the assigner is given.
struct RecordingAssigner : BlankAssigner {
  // Copies the block it is handed and returns answer, so tests can check both the bytes given and
  // that the apply result follows the assigner.
  bool loadAssignments(const std::uint8_t* block, std::size_t size) override {
    given.assign(block, block + size);
    return answer;
  }
  Bytes given;
  bool answer = true;
};

// Reading only stores the record as pending. The current name shows the pending name while getName
// keeps the applied one, and applying hands over the assignment block and takes the record's name.
TEST_F(PatchRecords, APendingRecordNamesThePatchUntilApplied) {
  Patch patch(nullptr);
  ASSERT_TRUE(read(patch, recordOf(recordtest::blankGraph(), "Pending One")));
  EXPECT_TRUE(patch.hasPendingRecord());
  EXPECT_EQ(patch.getCurrentName(), "Pending One");
  EXPECT_EQ(patch.getName(), "No Name");
  RecordingAssigner assigner;
  ASSERT_TRUE(patch.applyPendingRecord(&assigner));
  EXPECT_FALSE(patch.hasPendingRecord());
  EXPECT_EQ(patch.getName(), "Pending One");
  EXPECT_EQ(assigner.given, recordtest::blankAssignBlock());
  // Nothing pending: applying again changes nothing and answers true.
  EXPECT_TRUE(patch.applyPendingRecord(&assigner));
}

// A second record that fails its check is refused and keeps the earlier pending record. The alert
// arrives through the message loop, so messages are pumped before it is checked.
TEST_F(PatchRecords, ARefusedRecordLeavesThePatchAsItWas) {
  Patch patch(nullptr);
  ASSERT_TRUE(read(patch, recordOf(recordtest::blankGraph(), "Waiting")));
  Bytes bad = recordOf(recordtest::blankGraph(), "Bad");
  bad[60] ^= 1;  // name bytes are outside the CRC: damage the CRC word instead
  bad[52] ^= 1;
  EXPECT_FALSE(read(patch, bad));
  EXPECT_EQ(patch.getCurrentName(), "Waiting");
  yelt::test::pumpMessages();
  EXPECT_EQ(alerts.messages, std::vector<juce::String>{"Invalid Patch Data."});
}

// The graph holds Octave, a container with amp and mic, a container with amp and cabinet, and an
// effect whose module does not exist.
TEST_F(PatchRecords, AppliedRecordsBuildTheChainTheyDescribe) {
  Patch patch(nullptr);
  recordtest::Graph graph = recordtest::seriesGraph(
      {effect("Octave"), container("TestAmp", std::nullopt, "TestMic"), container("TestAmp", "TestCabi", std::nullopt),
       effect("NoSuchModule")});
  graph.rows[1] = {2, 0, 1, 0, 0, 0};  // a flag on the first wire
  ASSERT_TRUE(read(patch, recordOf(graph, "Two Amps", 2)));
  ASSERT_TRUE(patch.applyPendingRecord(nullptr));
  // Both containers show the container type name; the unknown effect keeps the name it was stored
  // with.
  EXPECT_EQ(chainNames(patch), (std::vector<std::string>{"Octave", "AmpMdl", "AmpMdl", "NoSuchModule"}));
  // The first container is the active one; the second is not.
  EXPECT_EQ(patch.getCurrentAmpModel(), 1);
  EXPECT_TRUE(patch.getChain().getItem(1)->active);
  EXPECT_FALSE(patch.getChain().getItem(2)->active);
  auto* first = static_cast<NetList*>(patch.getChain().getItem(1));
  // The cabinet the record left out takes no slot, so the container holds two parts.
  ASSERT_EQ(first->getCount(), 2);
  EXPECT_EQ(first->getItem(0)->getTypeName(), "TestAmp");
  EXPECT_EQ(first->getItem(0)->kind, NetListItem::amplifier);
  EXPECT_EQ(first->getItem(1)->kind, NetListItem::microphone);
  // Runs amplifier -> microphone -> container output.
  EXPECT_EQ(first->getRow(1).dstNode[0], 2);
  EXPECT_EQ(first->getRow(2).dstNode[0], NetList::kOutputNode);
  EXPECT_EQ(patch.getChain().getRow(1).flag[0], 1);
  // Row 4 belongs to node 4, the last item, and it feeds the chain output.
  EXPECT_EQ(patch.getChain().getRow(4).dstNode[0], NetList::kOutputNode);
  // The record's pickup value of 2 becomes the pickup stage's step.
  EXPECT_EQ(patch.getPickupSelectStage().getParamStep(0, true), 2);
  // An effect without its module stays; it is written back with its name.
  EXPECT_FALSE(static_cast<TypeLib*>(patch.getChain().getItem(3))->hasModule());
}

// Record to patch to record, twice over, must give identical bytes, including Octave's parameters
// and all three amp parts.
TEST_F(PatchRecords, WrittenAndReadBackAPatchWritesTheSameRecord) {
  Patch patch(nullptr);
  ASSERT_TRUE(read(patch, recordOf(recordtest::seriesGraph({effect("Octave", {1, 0.25f, 0.5f, 0.75f}),
                                                            container("TestAmp", "TestCabi", "TestMic")}),
                                   "Round Trip", 1)));
  ASSERT_TRUE(patch.applyPendingRecord(nullptr));
  BlankAssigner assigner;
  Bytes first, second;
  ASSERT_TRUE(patch.writePatchRecord(&assigner, first));
  Patch copy(nullptr);
  ASSERT_TRUE(read(copy, first));
  ASSERT_TRUE(copy.applyPendingRecord(&assigner));
  ASSERT_TRUE(copy.writePatchRecord(&assigner, second));
  EXPECT_EQ(first, second);
  EXPECT_EQ(copy.getName(), "Round Trip");
}

// Clearing a patch gives the blank patch whatever changed it since it was
// last cleared, by its own operations or through what it handed out.
TEST_F(PatchRecords, ClearingGivesTheBlankPatchWhateverChangedIt) {
  const patchtest::FakePanels panels;  // views list items that have panels
  // A freshly built patch writes the reference blank record.
  BlankAssigner assigner;
  Bytes blank;
  {
    Patch fresh(nullptr);
    ASSERT_TRUE(fresh.writePatchRecord(&assigner, blank));
  }
  // Each change takes ownership of its item, so every call builds a new one.
  const auto octave = [] { return new TypeLib("Octave", nullptr, true, false); };
  // The changes reach the patch through its own calls, through getChain() and through a view's
  // item.
  const std::vector<std::pair<const char*, std::function<void(Patch&)>>> changes{
      {"nothing", [](Patch&) {}},
      {"a record applied",
       [&](Patch& patch) {
         ASSERT_TRUE(read(patch, recordOf(recordtest::seriesGraph({effect("Octave"), container("TestAmp", "TestCabi", "TestMic")}),
                                          "Applied", 1)));
         ASSERT_TRUE(patch.applyPendingRecord(&assigner));
       }},
      {"a record pending", [&](Patch& patch) { ASSERT_TRUE(read(patch, recordOf(recordtest::blankGraph(), "Pending"))); }},
      {"an effect inserted", [&](Patch& patch) { ASSERT_TRUE(patch.insertChainItem(0, octave())); }},
      {"an amplifier in the container",
       [](Patch& patch) { patch.replaceAmpModelPart(Patch::ampPart, new TypeLib("TestAmp", nullptr, true, false)); }},
      {"the chain input unwired", [](Patch& patch) { ASSERT_TRUE(patch.disconnectJack({0, 0, false})); }},
      {"a jack flag", [](Patch& patch) { ASSERT_TRUE(patch.setJackFlag({0, 0, false}, 0)); }},
      {"the chain changed directly", [&](Patch& patch) { ASSERT_TRUE(patch.getChain().insertItem(1, octave())); }},
      {"the container changed through a view",
       [](Patch& patch) {
         FxChain view;
         patch.fillFxChainTopLevel(view);
         ASSERT_GT(view.size(), 0);
         view.getItem(0)->active = false;
       }},
      {"the fixed stages and the name",
       [](Patch& patch) {
         patch.getPickupSelectStage().setLevelStep(2);
         patch.getPatchLevelStage().setPatchLevel(0.25f);
         patch.setName("Named");
       }},
  };
  // Each change gets a new patch. The first initPatch makes sure a clear already done does not
  // count.
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    Patch patch(nullptr);
    // Cleared twice: the second finds the blank patch untouched.
    patch.initPatch();
    change(patch);
    patch.initPatch();
    EXPECT_FALSE(patch.hasPendingRecord());
    EXPECT_EQ(patch.getCurrentName(), "No Name");
    EXPECT_EQ(patch.getCurrentAmpModel(), 0);
    Bytes cleared;
    ASSERT_TRUE(patch.writePatchRecord(&assigner, cleared));
    EXPECT_EQ(cleared, blank);
    EXPECT_EQ(chainNames(patch), std::vector<std::string>{"AmpMdl"});
    EXPECT_EQ(static_cast<NetList*>(patch.getChain().getItem(0))->getCount(), 0);
    EXPECT_TRUE(patch.getChain().getItem(0)->active);
  }
}

// Graph blocks that a CRC does not make sound; each must be refused with the
// chain untouched and the record dropped.
struct Malformed {
  const char* what;
  Bytes graph;
};

std::vector<Malformed> malformedGraphs() {
  using namespace recordtest;
  const Bytes good = graphBlock(seriesGraph({effect("Octave"), container("TestAmp", std::nullopt, std::nullopt)}));
  std::vector<Malformed> cases;
  // Eleven bytes are one short of the head, which holds the item count, a float and the routing
  // byte count R.
  cases.push_back({"shorter than its 12-byte head", Bytes(good.begin(), good.begin() + 11)});
  Bytes wrongRouting = good;
  // Byte 8 is R. 48 is 24 x (1 + 1), but two items need 24 x (2 + 1) = 72.
  wrongRouting[8] = 24 * 2;  // rows for one item, two items listed
  cases.push_back({"R not 24 x (n + 1)", wrongRouting});
  Graph many;
  // 101 items and 102 rows, one per item plus the input row.
  for (int i = 0; i < 101; ++i) many.items.push_back(effect("Octave"));
  many.rows.resize(102);
  cases.push_back({"more than 100 items", graphBlock(many)});
  Bytes huge;
  // The count is chosen so that 24 x (n + 1) overflows 32 bits. The stored R matches that wrapped
  // product, so only a check that sees the overflow refuses it.
  putU32(huge, 0x0AAAAAAA);
  putF32(huge, 0.5f);
  putU32(huge, 24u * (0x0AAAAAAAu + 1u));  // 24 x (n + 1) wraps in 32 bits
  cases.push_back({"n near 2^28 with a wrapped R", huge});
  // Forty bytes end inside the 72 routing bytes.
  cases.push_back({"rows past the block", Bytes(good.begin(), good.begin() + 12 + 40)});
  // Offset 12 + 72 is where the items begin; two bytes cut the first tag.
  cases.push_back({"tag cut short", Bytes(good.begin(), good.begin() + 12 + 72 + 2)});
  cases.push_back({"effect blob cut short", Bytes(good.begin(), good.begin() + 12 + 72 + 500)});
  cases.push_back({"container cut short", Bytes(good.begin(), good.end() - 1)});
  Bytes unknownTag = good;
  // Rewrites a tag byte of the good block to 2.
  unknownTag[12 + 72 + 772] = 2;
  cases.push_back({"a tag other than 0 and 1", unknownTag});
  return cases;
}

// A patch with Octave before the blank container reads the record but refuses to apply it. It
// posts the alert, keeps its chain, never calls the assigner and drops the pending record.
TEST_F(PatchRecords, MalformedGraphBlocksAreRefusedAndDropped) {
  for (const Malformed& c : malformedGraphs()) {
    SCOPED_TRACE(c.what);
    Patch patch(nullptr);
    ASSERT_TRUE(patch.insertChainItem(0, new TypeLib("Octave", nullptr, true, false)));
    alerts.messages.clear();
    ASSERT_TRUE(read(patch, recordWithGraph(c.graph)));
    RecordingAssigner assigner;
    EXPECT_FALSE(patch.applyPendingRecord(&assigner));
    yelt::test::pumpMessages();
    EXPECT_EQ(alerts.messages, std::vector<juce::String>{"Invalid Patch Data."});
    EXPECT_EQ(chainNames(patch), (std::vector<std::string>{"Octave", "AmpMdl"}));
    EXPECT_EQ(patch.getCurrentAmpModel(), 1);
    EXPECT_TRUE(assigner.given.empty());
    // Dropped: the name is the patch's again and a second apply has nothing to do.
    EXPECT_FALSE(patch.hasPendingRecord());
    EXPECT_EQ(patch.getCurrentName(), "No Name");
    EXPECT_TRUE(patch.applyPendingRecord(&assigner));
  }
}

// A 40-byte block of 3s reaches the assigner intact. The assigner's false becomes the result, yet
// the name is still applied.
TEST_F(PatchRecords, AnAssignmentBlockOfAnotherSizeIsGivenWithItsSize) {
  Patch patch(nullptr);
  const Bytes assign(40, 3);
  ASSERT_TRUE(read(patch, recordtest::record("Small", 0, assign, recordtest::graphBlock(recordtest::blankGraph()))));
  RecordingAssigner assigner;
  assigner.answer = false;
  EXPECT_FALSE(patch.applyPendingRecord(&assigner));  // the assigner's answer is the result
  EXPECT_EQ(assigner.given, assign);
  EXPECT_EQ(patch.getName(), "Small");
}

// A record of effects only leaves no current amp model (-1). Amp-part calls find no container: get
// gives null, remove gives false and replace changes nothing.
TEST_F(PatchRecords, ARecordWithoutContainerLeavesNoActiveAmpModel) {
  Patch patch(nullptr);
  ASSERT_EQ(patch.getCurrentAmpModel(), 0);
  ASSERT_TRUE(read(patch, recordOf(recordtest::seriesGraph({effect("Octave"), effect("TestAmp")}))));
  ASSERT_TRUE(patch.applyPendingRecord(nullptr));
  EXPECT_EQ(patch.getCurrentAmpModel(), -1);
  // Position 0 holds an effect now: nothing treats it as a container.
  EXPECT_EQ(patch.getAmpModelPart(Patch::ampPart), nullptr);
  EXPECT_FALSE(patch.removeAmpModelParts(Patch::ampPart | Patch::micPart));
  patch.replaceAmpModelPart(Patch::cabinetPart, new TypeLib("TestCabi", nullptr, true, false));
  EXPECT_EQ(chainNames(patch), (std::vector<std::string>{"Octave", "TestAmp"}));
  EXPECT_EQ(patch.getChain().getItem(0)->kind, NetListItem::effect);
}

// The stored level is clamped to 0..1, so 7 gives 1 and -3 gives 0. NaN and infinity leave the
// stage's initial 0.5.
TEST_F(PatchRecords, ThePatchLevelIsKeptInRange) {
  const struct {
    float stored;
    float applied;
  } cases[] = {
      {0.25f, 0.25f},
      {7.0f, 1.0f},
      {-3.0f, 0.0f},
      {std::numeric_limits<float>::quiet_NaN(), 0.5f},  // the stage's initial value
      {std::numeric_limits<float>::infinity(), 0.5f},
  };
  for (const auto& c : cases) {
    Patch patch(nullptr);
    ASSERT_TRUE(read(patch, recordOf(recordtest::blankGraph(c.stored))));
    ASSERT_TRUE(patch.applyPendingRecord(nullptr));
    EXPECT_EQ(patch.getPatchLevelStage().getLevelValue(), c.applied) << c.stored;
  }
}

// Items built from a record run at the patch's 512 samples and 48 kHz, not at the shared 64 and 96
// kHz. Clearing keeps the patch's block size.
TEST_F(PatchRecords, ItemsGetThePatchsBlockSizeNotTheProcessWideOne) {
  Patch patch(nullptr);
  patch.setSampleRate(48000.0);
  patch.setBlockSize(512);
  setSharedBlockSize(64);
  setSharedSampleRate(96000.0);
  ASSERT_TRUE(read(patch, recordOf(recordtest::seriesGraph({effect("Octave"), container("TestAmp", "TestCabi", "TestMic")}))));
  ASSERT_TRUE(patch.applyPendingRecord(nullptr));
  auto* octave = static_cast<TypeLib*>(patch.getChain().getItem(0));
  auto* amp = static_cast<TypeLib*>(static_cast<NetList*>(patch.getChain().getItem(1))->getItem(0));
  for (TypeLib* item : {octave, amp}) {
    ASSERT_TRUE(item->hasModule());
    EXPECT_EQ(item->getEffect()->getBlockSize(), 512);
    EXPECT_EQ(item->getEffect()->getSampleRate(), 48000.0f);
  }
  patch.initPatch();
  EXPECT_EQ(patch.getFormat().blockSize, 512);
}

}  // namespace
