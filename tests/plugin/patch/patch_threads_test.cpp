// Threads on one patch manager and one patch: a program-name reader racing
// bank switches, and an audio thread processing while the structure changes.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "plugin/core/patch/Patch.h"
#include "plugin/core/patch/PatchManager.h"
#include "tests/plugin/blank_assigner.h"
#include "tests/plugin/patch/bank_test_support.h"

namespace {

using BankThreads = patchtest::BankTest;

TEST_F(BankThreads, ProgramNamesAreAlwaysOneWholeBank) {
  for (const char* name : {"a", "b", "c"}) writeBank(name);
  PatchManager manager;
  ASSERT_TRUE(manager.setBankFolder(folderText()));
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0}, reads{0};
  std::thread reader([&] {
    while (!done) {
      const juce::StringArray names = manager.getPatchNames();
      std::vector<std::uint8_t> record;
      // A record read comes with each name read, cycling through slots 0 to 127, so record access
      // races the bank switches too.
      manager.getPatchRecord(reads % 128, record);
      // A list of the wrong length counts as mixed and is not counted as a read.
      if (names.size() != 128) {
        ++mixed;
        continue;
      }
      // The check relies on every name in a bank sharing the first letter of its first name, so
      // any other first letter means the list mixed two banks.
      const juce::String bank = names[0].substring(0, 1);
      for (const juce::String& name : names) mixed += name.startsWith(bank) ? 0 : 1;
      ++reads;
    }
  });
  // Sixty switches cycle banks 0, 1 and 2. A rescan runs at i = 0, 10, ..., 50 and slot 5 is
  // rewritten at i = 0, 7, ..., 56.
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(manager.selectBank(i % 3));
    if (i % 10 == 0) {
      ASSERT_TRUE(manager.scanBankFolder());
    }
    if (i % 7 == 0) {
      // The new name's letter comes from the same i % 3 as the selected bank, so the write alone
      // is not meant to count as mixed.
      ASSERT_TRUE(manager.setPatchRecord(5, patchtest::namedRecord(std::string(1, "abc"[i % 3]) + "new")));
    }
  }
  done = true;
  reader.join();
  EXPECT_EQ(mixed, 0);
  // At least one whole list must have been checked, or the zero above proves nothing.
  EXPECT_GT(reads, 0);
}

using PatchThreads = patchtest::PatchTest;

TEST_F(PatchThreads, AnAudioThreadProcessesWhileTheChainChanges) {
  Patch patch(nullptr);
  patch.setBlockSize(64);
  patch.setSampleRate(44100.0);
  std::atomic<bool> done{false};
  std::atomic<long> blocks{0};
  std::thread audio([&] {
    std::vector<double> left(64), right(64), outL(64), outR(64);
    double* in[2] = {left.data(), right.data()};
    double* out[2] = {outL.data(), outR.data()};
    while (!done) {
      std::fill(left.begin(), left.end(), 0.1);
      std::fill(right.begin(), right.end(), 0.1);
      patch.process(in, out, 64);
      ++blocks;
    }
  });
  BlankAssigner assigner;
  std::vector<std::uint8_t> record;
  // Each pass inserts one item at 0 and removes item 0 again, with a record write, read and apply
  // in between. The chain's count therefore ends where the new patch started, while the audio
  // thread keeps calling process.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(patch.insertChainItem(0, new TypeLib("Octave", nullptr, true, false)));
    patch.replaceAmpModelPart(Patch::ampPart, new TypeLib("TestAmp", nullptr, true, false));
    ASSERT_TRUE(patch.connectJacks({0, 0, false}, {2, 0, true}));
    patch.setMode(i % 3);
    record.clear();
    ASSERT_TRUE(patch.writePatchRecord(&assigner, record));
    ASSERT_TRUE(patch.readPatchRecord(record.data(), record.data() + record.size()));
    ASSERT_TRUE(patch.applyPendingRecord(&assigner));
    ASSERT_TRUE(patch.removeChainItem(0));
  }
  done = true;
  audio.join();
  EXPECT_GT(blocks, 0);
  EXPECT_EQ(patch.getChain().getCount(), 1);
}

}  // namespace
