// The patch's structure: its fixed top graph, chain items and amplifier-model
// containers, the editor's jacks, and the views of a chain.
#include <numeric>

#include <gtest/gtest.h>

#include "plugin/core/graph/SharedProcessing.h"
#include "plugin/core/patch/Patch.h"
#include "tests/plugin/patch/patch_test_support.h"

namespace {

// Block length for the fixture's setup and for every buffer the tests hand to process, so the
// patch and its buffers agree on length.
constexpr int kBlock = 64;

// Fixture giving each test a fresh Patch at kBlock samples and 44100 Hz. Its helpers read the
// chain back as type names or active flags, so tests can compare them with expected vectors.
class PatchModel : public patchtest::PatchTest {
protected:
  // Sets the format before any test body runs, so every process call in the tests works on kBlock
  // samples.
  PatchModel() {
    patch.setBlockSize(kBlock);
    patch.setSampleRate(44100.0);
  }
  // Builds a bare TypeLib of the given type name. It is handed to the patch, or deleted by the
  // caller when the patch refuses it.
  static TypeLib* item(const char* name) { return new TypeLib(name, nullptr, true, false); }
  // Type names of the top-level chain in order. A container reports its own type name, which in a
  // blank patch is "AmpMdl".
  std::vector<std::string> names() {
    std::vector<std::string> list;
    for (int i = 0; i < patch.getChain().getCount(); ++i) list.push_back(patch.getChain().getItem(i)->getTypeName());
    return list;
  }
  // Type names inside the container at position. The dynamic_cast yields null for an effect, so an
  // effect position gives an empty list.
  std::vector<std::string> partNames(int position) {
    std::vector<std::string> list;
    auto* container = dynamic_cast<NetList*>(patch.getChain().getItem(position));
    for (int i = 0; container && i < container->getCount(); ++i) list.push_back(container->getItem(i)->getTypeName());
    return list;
  }
  // Active flag of each top-level item, in chain order. The tests expect exactly one container to
  // read true.
  std::vector<bool> activeFlags() {
    std::vector<bool> flags;
    for (int i = 0; i < patch.getChain().getCount(); ++i) flags.push_back(patch.getChain().getItem(i)->active);
    return flags;
  }
  // Created without a format; the constructor above sets block size and rate right after.
  Patch patch{nullptr};
};

// A blank patch holds a single container at position 0, and that container is the current, active
// amp model.
TEST_F(PatchModel, ABlankPatchPassesSoundThroughItsFixedStages) {
  EXPECT_EQ(names(), std::vector<std::string>{"AmpMdl"});
  EXPECT_EQ(patch.getCurrentAmpModel(), 0);
  EXPECT_EQ(activeFlags(), std::vector<bool>{true});
  EXPECT_EQ(patch.getCurrentName(), "No Name");
  std::vector<double> left(kBlock), right(kBlock), outL(kBlock), outR(kBlock);
  // Ramps 1..64 and -50..13 make every sample distinct, so a swapped channel or a shifted sample
  // fails the exact comparison.
  std::iota(left.begin(), left.end(), 1.0);
  std::iota(right.begin(), right.end(), -50.0);
  double* in[2] = {left.data(), right.data()};
  double* out[2] = {outL.data(), outR.data()};
  patch.process(in, out, kBlock);
  // Pickup select passes; the patch level stage at 0.5 has unity gain.
  EXPECT_EQ(outL, left);
  EXPECT_EQ(outR, right);
  // Level 0.25 halves the signal: left[9] is 10, so outL[9] must be 5.
  patch.getPatchLevelStage().setPatchLevel(0.25f);
  patch.process(in, out, kBlock);
  EXPECT_DOUBLE_EQ(outL[9], 0.5 * left[9]);
}

// A patch starts at the size and rate its instance gives it, whatever
// another instance last published process-wide: its fixed stages and what its
// blank amplifier model takes in run at the instance's.
TEST_F(PatchModel, APatchStartsAtItsInstancesFormatNotTheProcessWideOne) {
  // Publishes a process-wide format that differs from both the instance's format and the defaults,
  // so the test can tell which one the patch took.
  setSharedBlockSize(1024);
  setSharedSampleRate(96000.0);
  Patch own(nullptr, {256, 48000.0});
  EXPECT_EQ(own.getFormat().blockSize, 256);
  EXPECT_EQ(own.getFormat().sampleRate, 48000.0);
  // An amp part added after construction must also run at 256 samples and 48 kHz.
  own.replaceAmpModelPart(Patch::ampPart, item("TestAmp"));
  TypeLib* amp = own.getAmpModelPart(Patch::ampPart);
  ASSERT_NE(amp, nullptr);
  for (TypeLib* stage : {static_cast<TypeLib*>(&own.getPickupSelectStage()),
                         static_cast<TypeLib*>(&own.getPatchLevelStage()), amp}) {
    ASSERT_TRUE(stage->hasModule()) << stage->getTypeName();
    EXPECT_EQ(stage->getEffect()->getBlockSize(), 256) << stage->getTypeName();
    EXPECT_EQ(stage->getEffect()->getSampleRate(), 48000.0f) << stage->getTypeName();
  }
  // getAmpModelPart hands out a reference, so the test releases it.
  amp->release();
  // Without a format from its creator: the defaults, not the process's.
  Patch blank(nullptr);
  EXPECT_EQ(blank.getFormat().blockSize, ProcessingFormat{}.blockSize);
  EXPECT_EQ(blank.getFormat().sampleRate, ProcessingFormat{}.sampleRate);
}

// Inserting at 0 moves the container from 0 to 1, and inserting at 2, after it, leaves it at 1.
// Position 9 in a three-item chain is refused, and the refused item stays the caller's to delete.
// The chain ends as Octave, AmpMdl, TestAmp.
TEST_F(PatchModel, InsertingBeforeTheActiveContainerMovesIt) {
  ASSERT_TRUE(patch.insertChainItem(0, item("Octave")));
  EXPECT_EQ(patch.getCurrentAmpModel(), 1);
  ASSERT_TRUE(patch.insertChainItem(2, item("TestAmp")));
  EXPECT_EQ(patch.getCurrentAmpModel(), 1);
  TypeLib* refused = item("Octave");
  EXPECT_FALSE(patch.insertChainItem(9, refused));
  delete refused;
  EXPECT_EQ(names(), (std::vector<std::string>{"Octave", "AmpMdl", "TestAmp"}));
}

// Removing the only container does not take it out. It stays at 0 with its parts emptied and
// remains current, while Octave stays after it.
TEST_F(PatchModel, RemovingTheOnlyContainerEmptiesIt) {
  patch.replaceAmpModelPart(Patch::ampPart, item("TestAmp"));
  ASSERT_TRUE(patch.insertChainItem(1, item("Octave")));
  ASSERT_TRUE(patch.removeChainItem(0));
  EXPECT_EQ(names(), (std::vector<std::string>{"AmpMdl", "Octave"}));
  EXPECT_TRUE(partNames(0).empty());
  EXPECT_EQ(patch.getCurrentAmpModel(), 0);
}

// With two containers, removing the current one at 0 takes it out. The other container, now at 1
// after Octave, becomes the current and the only active item, and the selection falls to 0.
TEST_F(PatchModel, RemovingOneOfTwoContainersMakesTheOtherActive) {
  ASSERT_TRUE(patch.insertChainItem(1, item("Octave")));
  ASSERT_TRUE(patch.insertChainItem(2, new NetList(nullptr)));
  ASSERT_TRUE(patch.removeChainItem(0));
  EXPECT_EQ(names(), (std::vector<std::string>{"Octave", "AmpMdl"}));
  EXPECT_EQ(patch.getCurrentAmpModel(), 1);
  EXPECT_EQ(activeFlags(), (std::vector<bool>{false, true}));
  EXPECT_EQ(patch.getSelectedItem(), 0);
  // Removing an effect before it moves it down; selecting past the end gives 0.
  ASSERT_TRUE(patch.removeChainItem(0));
  EXPECT_EQ(patch.getCurrentAmpModel(), 0);
  // Positions past the end and negative positions are refused.
  EXPECT_FALSE(patch.removeChainItem(5));
  EXPECT_FALSE(patch.removeChainItem(-1));
}

// The chain is Octave, AmpMdl, TestAmp. moveChainItem(3, 0) moves the container from 0 to the end,
// so its current index follows to 2 and the selection reads 3.
TEST_F(PatchModel, MovingFollowsTheActiveContainer) {
  ASSERT_TRUE(patch.insertChainItem(1, item("Octave")));
  ASSERT_TRUE(patch.insertChainItem(2, item("TestAmp")));
  ASSERT_TRUE(patch.moveChainItem(3, 0));  // destination first
  EXPECT_EQ(names(), (std::vector<std::string>{"Octave", "TestAmp", "AmpMdl"}));
  EXPECT_EQ(patch.getCurrentAmpModel(), 2);
  EXPECT_EQ(patch.getSelectedItem(), 3);
  // A move from position 7 is refused and leaves the current container where it was.
  EXPECT_FALSE(patch.moveChainItem(0, 7));
  EXPECT_EQ(patch.getCurrentAmpModel(), 2);
}

// Activation only applies to containers. Selecting an effect with activate, or a container without
// it, leaves the current amp model at 0.
TEST_F(PatchModel, SelectingAContainerWithActivateMakesItTheAmpModel) {
  ASSERT_TRUE(patch.insertChainItem(1, item("Octave")));
  ASSERT_TRUE(patch.insertChainItem(2, new NetList(nullptr)));
  patch.selectItem(1, true);  // an effect: selected, not activated
  EXPECT_EQ(patch.getSelectedItem(), 1);
  EXPECT_EQ(patch.getCurrentAmpModel(), 0);
  patch.selectItem(2, false);
  EXPECT_EQ(patch.getCurrentAmpModel(), 0);
  patch.selectItem(2, true);
  EXPECT_EQ(patch.getCurrentAmpModel(), 2);
  EXPECT_EQ(activeFlags(), (std::vector<bool>{false, false, true}));
}

// Parts end in amplifier, cabinet, microphone order whatever order they are added in. A
// replacement keeps its slot and takes that slot's kind, even when its type is an effect's.
TEST_F(PatchModel, AmpModelPartsKeepTheirOrder) {
  patch.replaceAmpModelPart(Patch::micPart, item("TestMic"));
  patch.replaceAmpModelPart(Patch::cabinetPart, item("TestCabi"));  // before the microphone
  patch.replaceAmpModelPart(Patch::ampPart, item("TestAmp"));
  EXPECT_EQ(partNames(0), (std::vector<std::string>{"TestAmp", "TestCabi", "TestMic"}));
  patch.replaceAmpModelPart(Patch::cabinetPart, item("Octave"));  // right after the amplifier
  EXPECT_EQ(partNames(0), (std::vector<std::string>{"TestAmp", "Octave", "TestMic"}));
  TypeLib* cabinet = patch.getAmpModelPart(Patch::cabinetPart);
  ASSERT_NE(cabinet, nullptr);
  EXPECT_EQ(cabinet->getTypeName(), "Octave");
  EXPECT_EQ(cabinet->kind, NetListItem::cabinet);
  // A part reports the top-level position of its container.
  EXPECT_EQ(patch.getChainPosition(cabinet), 0);
  cabinet->release();
  // Parts are chosen by a bitmask, so one call can remove several of them.
  ASSERT_TRUE(patch.removeAmpModelParts(Patch::ampPart | Patch::micPart));
  EXPECT_EQ(partNames(0), std::vector<std::string>{"Octave"});
  // A null replacement removes the part.
  patch.replaceAmpModelPart(Patch::cabinetPart, nullptr);
  EXPECT_TRUE(partNames(0).empty());
}

// getChainItem(position, part) takes part 0 for a top-level effect, or one part's mask at a
// container position. The container itself, a missing part or an out-of-range position give null.
// Items are returned with a reference, so they outlive their removal.
TEST_F(PatchModel, ChainItemsAreHandedOutWithAReference) {
  ASSERT_TRUE(patch.insertChainItem(1, item("Octave")));
  patch.replaceAmpModelPart(Patch::ampPart, item("TestAmp"));
  TypeLib* octave = patch.getChainItem(1, 0);
  TypeLib* amp = patch.getChainItem(0, Patch::ampPart);
  ASSERT_NE(octave, nullptr);
  ASSERT_NE(amp, nullptr);
  EXPECT_EQ(patch.getChainItem(0, 0), nullptr);  // a container is no TypeLib
  EXPECT_EQ(patch.getChainItem(0, Patch::micPart), nullptr);
  EXPECT_EQ(patch.getChainItem(7, 0), nullptr);
  // Removed from the chain, both live on for their holder.
  ASSERT_TRUE(patch.removeChainItem(1));
  patch.replaceAmpModelPart(Patch::ampPart, nullptr);
  EXPECT_EQ(octave->getTypeName(), "Octave");
  EXPECT_EQ(amp->getTypeName(), "TestAmp");
  // An item no longer in the chain has position -1.
  EXPECT_EQ(patch.getChainPosition(octave), -1);
  octave->release();
  amp->release();
}

// Jacks: chain of Octave (mono out) -> TestTwoInTwoOut -> output.
class PatchJacks : public PatchModel {
protected:
  // removeChainItem(0) only empties the single container, so removing it from the chain itself
  // leaves an empty chain. Octave then goes to 0 and the two-in two-out item to 1.
  PatchJacks() {
    patch.removeChainItem(0);  // empties the only container; keep it out of the way
    patch.getChain().removeItem(0);
    patch.insertChainItem(0, item("Octave"));
    patch.insertChainItem(1, item("TestTwoInTwoOut"));
  }
  using End = Patch::WireEnd;
};

// Node 0 is the chain input and node k is the chain item at k-1. The third field marks an input
// jack. Wires only run forward, so an output may feed a later input but not an earlier one.
TEST_F(PatchJacks, WhichWiresADragMakes) {
  const struct {
    const char* what;
    End from, to;
    bool possible;
  } cases[] = {
      {"same jack", {1, 0, false}, {1, 0, false}, false},
      {"output to a later input", {1, 0, false}, {2, 1, true}, true},
      {"output to an earlier input", {2, 0, false}, {1, 0, true}, false},
      {"input from an earlier output", {2, 1, true}, {0, 0, false}, true},
      {"fed input moved to another pin", {2, 0, true}, {2, 1, true}, true},
      {"unfed input to an input", {2, 1, true}, {101, 0, true}, false},
      {"output onto a wired output", {2, 1, false}, {1, 0, false}, false},
      {"earlier output onto a wired output", {1, 0, false}, {0, 0, false}, true},
      {"jack of no item", {7, 0, false}, {101, 0, true}, false},
      {"pin the item lacks", {0, 0, false}, {1, 2, true}, false},
  };
  // canConnect only answers; nothing is wired.
  for (const auto& c : cases) EXPECT_EQ(patch.canConnect(c.from, c.to), c.possible) << c.what;
}

TEST_F(PatchJacks, ConnectingTakesThePinsOldWireAndTheSourcesOldWire) {
  // Input row 0 -> Octave pin 0; Octave -> pair pin 0; pair output 0 -> chain output.
  ASSERT_TRUE(patch.connectJacks({0, 0, false}, {2, 1, true}));
  // Row n of the chain holds the destinations of node n's outputs, as dstNode and dstPin per
  // output.
  NetList& chain = patch.getChain();
  EXPECT_EQ(chain.getRow(0).dstNode[0], 2);
  EXPECT_EQ(chain.getRow(0).dstPin[0], 1);
  EXPECT_EQ(chain.getRow(1).dstNode[0], 2);  // Octave still feeds pin 0
  // Dragging the pair's fed pin 0 onto pin 1 moves Octave's wire there and
  // takes the input's wire off pin 1.
  ASSERT_TRUE(patch.connectJacks({2, 0, true}, {2, 1, true}));
  EXPECT_EQ(chain.getRow(1).dstPin[0], 1);
  // The chain input's row now reads node 0, meaning no wire, since no output can feed the chain
  // input.
  EXPECT_EQ(chain.getRow(0).dstNode[0], 0);
  ASSERT_TRUE(patch.disconnectJack({2, 1, true}));
  EXPECT_EQ(chain.getRow(1).dstNode[0], 0);
  // Once the pin is unfed, a second disconnect reports false.
  EXPECT_FALSE(patch.disconnectJack({2, 1, true}));
}

// An input jack addresses the output that feeds it, and isFlagClear asks per node and output.
// Setting 0 makes the flag read as set; setting 1 through Octave's own output jack clears it
// again. A node that does not exist reads as not clear.
TEST_F(PatchJacks, FlagsAreSetInvertedAndQueriedPerOutput) {
  EXPECT_TRUE(patch.isFlagClear(1, 0));
  patch.setJackFlag({2, 0, true}, 0);  // the output feeding the pair's pin 0: Octave's
  EXPECT_FALSE(patch.isFlagClear(1, 0));
  patch.setJackFlag({1, 0, false}, 1);
  EXPECT_TRUE(patch.isFlagClear(1, 0));
  EXPECT_FALSE(patch.isFlagClear(9, 0));
}

// The first block after a mode change fades in from zero. Setting the mode it already has does not
// restart the fade.
TEST_F(PatchModel, ModesFadeAndResetOnlyOnChange) {
  std::vector<double> left(kBlock), right(kBlock), outL(kBlock), outR(kBlock);
  double* in[2] = {left.data(), right.data()};
  double* out[2] = {outL.data(), outR.data()};
  // A fade-in scales the input in place: each block gets fresh input.
  const auto process = [&] {
    std::fill(left.begin(), left.end(), 0.5);
    std::fill(right.begin(), right.end(), 0.5);
    patch.process(in, out, kBlock);
  };
  // Switching to mute is a change, so the next block starts from silence.
  patch.setMode(NetList::mute);
  EXPECT_EQ(patch.getMode(), NetList::mute);
  // After a change the graph fades in from silence: the block starts at 0.
  process();
  EXPECT_EQ(outL[0], 0.0);
  patch.setMode(NetList::bypass);
  process();
  EXPECT_EQ(outL[0], 0.0);
  EXPECT_GT(outL[kBlock - 1], 0.0);
  // After four more blocks the fade is over, and sample 0 equals the 0.5 input.
  for (int i = 0; i < 4; ++i) process();
  EXPECT_EQ(outL[0], 0.5);
  patch.setMode(NetList::bypass);  // unchanged: no fade
  process();
  EXPECT_EQ(outL[0], 0.5);
}

// Keeps fake panels alive for each test, since the recursive view only lists items that have
// panels.
class PatchViews : public PatchModel {
protected:
  patchtest::FakePanels panels;
};

// The top-level view has one entry per chain item (the container and Octave), each with its
// routing. Octave's output goes to the chain output, and the input routing {1, 0, 0} is the chain
// input feeding node 1, pin 0, with no flag.
TEST_F(PatchViews, TheTopLevelViewListsTheChainWithItsRouting) {
  ASSERT_TRUE(patch.insertChainItem(1, item("Octave")));
  FxChain view;
  patch.fillFxChainTopLevel(view);
  ASSERT_EQ(view.size(), 2);
  EXPECT_TRUE(view.isChanged());
  EXPECT_EQ(view.getItem(0), patch.getChain().getItem(0));
  EXPECT_EQ(view.getState(1)->dstNode[0], NetList::kOutputNode);
  EXPECT_EQ(view.getInputRouting(), (FxChain::InputRouting{1, 0, 0}));
  // Indexes past the end or below zero give null.
  EXPECT_EQ(view.getTypeUI(2), nullptr);
  EXPECT_EQ(view.getState(-1), nullptr);
  // Unchanged since: the next fill is not marked changed, and equals the first.
  FxChain again;
  patch.fillFxChainTopLevel(again);
  EXPECT_FALSE(again.isChanged());
  EXPECT_TRUE(again.equals(view));
  patch.setJackFlag({2, 0, false}, 0);  // a flag on a wire to the output: after the row
  FxChain flagged;
  patch.fillFxChainTopLevel(flagged);
  EXPECT_TRUE(flagged.isChanged());
  EXPECT_FALSE(flagged.equals(view));
}

// fillFxChain descends into containers and lists only items that have panels.
TEST_F(PatchViews, TheRecursiveViewHoldsTheItemsWhilePanelsLive) {
  TypeLib* amp = item("TestAmp");
  TypeLib* octave = item("Octave");
  patch.replaceAmpModelPart(Patch::ampPart, amp);
  ASSERT_TRUE(patch.insertChainItem(1, octave));
  FxChain view;
  patch.fillFxChain(view);
  EXPECT_EQ(view.size(), 0) << "without panels there is nothing to show";
  // The panels, as the editor's panels build them.
  amp->createTypeUI();
  octave->createTypeUI();
  patch.fillFxChain(view);
  EXPECT_FALSE(view.isChanged()) << "marked changed once only";
  ASSERT_EQ(view.size(), 2);  // the amplifier inside the container, then Octave
  EXPECT_EQ(view.getItem(0)->getTypeName(), "TestAmp");
  EXPECT_EQ(view.getItem(1), octave);
  // Removing Octave from the chain does not free it while the view still holds it.
  ASSERT_TRUE(patch.removeChainItem(1));
  EXPECT_EQ(octave->getTypeName(), "Octave");  // the view's reference keeps it
  // clear drops the entries and their references and also resets the changed mark.
  view.clear();
  EXPECT_EQ(view.size(), 0);
  EXPECT_FALSE(view.isChanged());
}

// equals compares panel, input routing and each output's node, pin and flag. A pin whose output
// has no destination is ignored: with base's second output unconnected, its pin 5 still compares
// equal.
TEST(FxChainEquality, ComparesPanelsRoutingAndLaterFlags) {
  // The smallest NetListItem: one input and one output pin, and it does nothing when processed.
  struct Item : NetListItem {
    Item() : NetListItem(nullptr, "x") {}
    void setBlockSize(int) override {}
    void setSampleRate(double) override {}
    void process(double**, double**, int) override {}
    void reset() override {}
    bool buildChain(FxChainBuilder*) override { return false; }
    int getNumInputPins() override { return 1; }
    int getNumOutputPins() override { return 1; }
    int getInputPinFormat(int) override { return 2; }
    int getOutputPinFormat(int) override { return 2; }
    int getInputPinChannel(int) override { return 0; }
    int getOutputPinChannel(int) override { return 0; }
    int getChainInputChannel() override { return -1; }
  };
  auto* a = new Item;
  // Its own reference keeps the item alive across every temporary view, until the release at the
  // end.
  a->addRef();
  patchtest::FakePanel panelA(*a), panelB(*a);
  // Builds a one-item view. The unique_ptr frees each case's view right after its comparison.
  const auto view = [&](ItemPanel* panel, FxState state, FxChain::InputRouting input) {
    auto chain = std::make_unique<FxChain>();
    chain->add(panel, a, state);
    chain->setInputRouting(input.node, input.pin, input.flag);
    return chain;
  };
  // FxState holds destination nodes, pins and flags per output. Here output 0 goes to node 2, pin
  // 0, with no flag, and output 1 is unconnected.
  const FxState base{{2, 0}, {0, 0}, {0, 0}};
  const auto reference = view(&panelA, base, {1, 0, 0});
  const struct {
    const char* what;
    ItemPanel* panel;
    FxState state;
    FxChain::InputRouting input;
    bool equal;
  } cases[] = {
      {"same", &panelA, base, {1, 0, 0}, true},
      {"other panel", &panelB, base, {1, 0, 0}, false},
      {"other input routing", &panelA, base, {1, 0, 1}, false},
      {"other node", &panelA, {{3, 0}, {0, 0}, {0, 0}}, {1, 0, 0}, false},
      {"other pin", &panelA, {{2, 0}, {1, 0}, {0, 0}}, {1, 0, 0}, false},
      {"other flag on a wire forward", &panelA, {{2, 0}, {0, 0}, {1, 0}}, {1, 0, 0}, false},
      {"pin of an unconnected output", &panelA, {{2, 0}, {0, 5}, {0, 0}}, {1, 0, 0}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(reference->equals(*view(c.panel, c.state, c.input)), c.equal) << c.what;
  a->release();
}

}  // namespace
