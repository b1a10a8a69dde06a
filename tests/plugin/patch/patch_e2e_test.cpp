// End to end on the simulated machine: a patch built through the editor's
// calls processes a plucked tone, is stored into a new bank of the seeded user
// bank folder, and a fresh patch manager in another process reads it back into
// a new patch that sounds the same, sample for sample.
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "common/test_signals.h"
#include "plugin/core/foundation/SettingsFiles.h"
#include "plugin/core/foundation/YInstallFolders.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/graph/SharedProcessing.h"
#include "plugin/core/patch/Patch.h"
#include "plugin/core/patch/PatchManager.h"
#include "tests/plugin/blank_assigner.h"
#include "tests/plugin/patch/bank_test_support.h"
#include "tests/support/child_process.h"

namespace {

using recordtest::Bytes;

constexpr int kBlock = 64;
constexpr double kRate = 44100.0;
constexpr int kSlot = 17;

class PatchEndToEnd : public yelt::test::PluginTest {
protected:
  PatchEndToEnd() {
    resetSharedProcessingValues();
    install = machine_.root() / "install";
    resources = graphtest::makeResourcesFolder(
        machine_.root(), {"Octave", "TestAmp", "TestCabi", "TestMic", "PuSelect", "PatchLvl", "mn2ste", "ste2mn"});
    // The install folder's banks, which the user bank folder is seeded from.
    std::filesystem::create_directories(install / "fxbanks");
    patchtest::writeBytes(install / "fxbanks" / "Factory.qvb", patchtest::namedBank("f"));
    installPath_.value = juce::String(install.string());
    YPlatformServices::setInstallPathSource(&installPath_);
    scope = std::make_unique<graphtest::LoaderScope>(resources);
    setAlertResponder(&alerts);
  }
  ~PatchEndToEnd() override {
    setAlertResponder(nullptr);
    scope.reset();
    YLazySingleton<GlobalData>::deleteInstance();
  }

  // The tone through a patch, from a fresh fade-in, block by block.
  static std::vector<double> play(Patch& patch) {
    patch.fadeOutAndWait(Patch::kShortFade, Patch::kFadeWaits);
    patch.startFadeIn(Patch::kShortFade);
    const std::vector<double> tone = common::pluckedTone(110.0, kRate, 0.5);
    std::vector<double> output;
    std::vector<double> left(kBlock), right(kBlock), outL(kBlock), outR(kBlock);
    for (std::size_t start = 0; start + kBlock <= tone.size(); start += kBlock) {
      std::copy_n(tone.begin() + static_cast<long>(start), kBlock, left.begin());
      std::copy_n(tone.begin() + static_cast<long>(start), kBlock, right.begin());
      double* in[2] = {left.data(), right.data()};
      double* out[2] = {outL.data(), outR.data()};
      patch.process(in, out, kBlock);
      output.insert(output.end(), outL.begin(), outL.end());
      output.insert(output.end(), outR.begin(), outR.end());
    }
    return output;
  }

  std::filesystem::path install, resources;
  std::unique_ptr<graphtest::LoaderScope> scope;
  patchtest::AlertRecorder alerts;
};

recordtest::Blob blobOf(const TypeLib& item) {
  recordtest::Blob blob{item.getTypeName(), {}};
  for (int i = 0; i < 32; ++i) blob.values[i] = item.getCurrentValue(i);
  return blob;
}

TEST_F(PatchEndToEnd, AStoredPatchSoundsTheSameInAnotherProcess) {
  setSharedBlockSize(kBlock);
  setSharedSampleRate(kRate);
  Patch patch(nullptr);
  patch.setBlockSize(kBlock);
  patch.setSampleRate(kRate);
  // The editor's calls: Octave before the amplifier model, a second amplifier
  // model after it, made active and filled, and a wire past the first one.
  ASSERT_TRUE(patch.insertChainItem(0, new TypeLib("Octave", nullptr, true, true)));
  ASSERT_TRUE(patch.insertChainItem(2, new NetList(nullptr)));
  patch.selectItem(2, true);
  patch.replaceAmpModelPart(Patch::micPart, new TypeLib("TestMic", nullptr, true, true));
  patch.replaceAmpModelPart(Patch::ampPart, new TypeLib("TestAmp", nullptr, true, true));
  patch.replaceAmpModelPart(Patch::cabinetPart, new TypeLib("TestCabi", nullptr, true, true));
  ASSERT_TRUE(patch.connectJacks({1, 0, false}, {3, 0, true}));
  patch.setJackFlag({3, 0, false}, 0);
  TypeLib* octave = patch.getChainItem(0, 0);
  ASSERT_NE(octave, nullptr);
  octave->setParamStep(1, 1, true);
  octave->setParamStep(3, 120, true);
  patch.getPatchLevelStage().setLevelStep(200);
  patch.getPickupSelectStage().setLevelStep(2);
  patch.setName("Octave Stack");
  const std::vector<double> heard = play(patch);
  double energy = 0.0;
  for (double s : heard) energy += s * s;
  ASSERT_GT(energy, 1.0);

  // Stored into a new bank of the user's bank folder, seeded on first use.
  PatchManager manager;
  ASSERT_TRUE(manager.initBankFolder());
  const std::filesystem::path folder = manager.getBankFolder().toStdString();
  EXPECT_EQ(manager.getBankNames(), juce::StringArray("Factory"));
  ASSERT_TRUE(manager.createBank());
  BlankAssigner assigner;
  std::vector<std::uint8_t> record;
  ASSERT_TRUE(patch.writePatchRecord(&assigner, record));
  ASSERT_TRUE(manager.setPatchRecord(kSlot, record));
  const juce::String bankPath = manager.getCurrentBankPath();

  // The same content built without the product's writer.
  recordtest::Graph graph;
  graph.level = patch.getPatchLevelStage().getLevelValue();
  graph.rows = {{1, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {-1, 0, 1, 0, 0, 0}};
  recordtest::Item octaveItem;
  octaveItem.effect = blobOf(*octave);
  recordtest::Item stack;
  stack.container = true;
  for (int part : {Patch::ampPart, Patch::cabinetPart, Patch::micPart}) {
    TypeLib* item = patch.getAmpModelPart(part);
    ASSERT_NE(item, nullptr);
    stack.parts[part == Patch::micPart ? 2 : part - 1] = blobOf(*item);
    item->release();
  }
  graph.items = {octaveItem, recordtest::container(std::nullopt, std::nullopt, std::nullopt), stack};
  octave->release();
  const Bytes blank = patchtest::readBytes(std::filesystem::path(YELT_PATCH_FIXTURES) / "blank_patch_record.bin");
  std::vector<Bytes> slots(128, blank);
  slots[kSlot] = recordtest::record("Octave Stack", 2, recordtest::blankAssignBlock(), recordtest::graphBlock(graph));
  EXPECT_EQ(patchtest::readBytes(bankPath.toStdString()), recordtest::bank(slots));

  // Another process: a fresh manager scans the folder, selects the bank and
  // plays the slot's patch.
  const std::filesystem::path played = machine_.root() / "played.bin";
  yelt::test::child_process child([&](yelt::test::child_process::link&) {
    PatchManager fresh;
    if (!fresh.setBankFolder(juce::String(folder.string())) || !fresh.selectBankByFile(juce::File(bankPath))) return 1;
    if (fresh.getPatchNames()[kSlot] != "Octave Stack") return 2;
    std::vector<std::uint8_t> stored;
    if (!fresh.getPatchRecord(kSlot, stored)) return 3;
    Patch copy(nullptr);
    copy.setBlockSize(kBlock);
    copy.setSampleRate(kRate);
    if (!copy.readPatchRecord(stored.data(), stored.data() + stored.size())) return 4;
    BlankAssigner childAssigner;
    if (!copy.applyPendingRecord(&childAssigner)) return 5;
    const std::vector<double> output = play(copy);
    std::ofstream out(played, std::ios::binary);
    out.write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(output.size() * sizeof(double)));
    return out ? 0 : 6;
  });
  ASSERT_EQ(child.finish(), 0);
  const Bytes bytes = patchtest::readBytes(played);
  ASSERT_EQ(bytes.size(), heard.size() * sizeof(double));
  std::vector<double> replayed(heard.size());
  std::memcpy(replayed.data(), bytes.data(), bytes.size());
  EXPECT_EQ(replayed, heard);
  EXPECT_TRUE(alerts.messages.empty());
}

}  // namespace
