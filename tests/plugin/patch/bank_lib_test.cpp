// One bank file in memory: loading, the slot operations and their saves,
// against bank files built without the product's writer.
#include <algorithm>
#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

#include "common/safe_replace.h"
#include "plugin/core/patch/BankLib.h"
#include "plugin/core/patch/PatchFile.h"
#include "tests/plugin/patch/bank_test_support.h"

namespace {

using recordtest::Bytes;

class BankFiles : public patchtest::BankTest {
protected:
  // Turns a bank name into the juce::File for that bank's path.
  juce::File file(const std::string& name) const { return juce::File(juce::String(bankPath(name).string())); }
};

// Writes fail after the first bytes, as on a full disk.
struct FullDisk : common::file_io {
  // Each call writes at most 600 bytes. Once more than 1000 bytes have gone through, the next call
  // fails: 600, then 1200, then ENOSPC on the third call.
  ssize_t write(int fd, const void* data, std::size_t size) override {
    if (written > 1000) {
      errno = ENOSPC;
      return -1;
    }
    const ssize_t done = common::file_io::write(fd, data, std::min<std::size_t>(size, 600));
    written += done;
    return done;
  }
  ssize_t written = 0;
};

TEST_F(BankFiles, OnlyWholeBanksWithTheirSizeWordLoad) {
  const auto records = patchtest::namedRecords("p");
  Bytes good = recordtest::bank(records);
  Bytes wrongSize = good;
  // Flips the low bit of the little-endian size word, so the stated size is off by one.
  wrongSize[0] ^= 1;
  Bytes short127 = recordtest::bank(std::vector<Bytes>(records.begin(), records.end() - 1));
  Bytes damaged = good;
  damaged[4 + 3696 * 5 + 200] ^= 1;  // a body byte of slot 5
  const struct {
    const char* what;
    Bytes bytes;
    bool valid;
  } cases[] = {
      {"good", good, true},
      {"size word off by one", wrongSize, false},
      {"127 records", short127, false},
      {"a damaged record", damaged, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    patchtest::writeBytes(bankPath("b"), c.bytes);
    BankLib bank(file("b"));
    EXPECT_EQ(bank.isValid(), c.valid) << c.what;
    std::vector<std::uint8_t> out;
    // Reading a record works exactly when the bank loaded.
    EXPECT_EQ(bank.getPatchRecord(0, out), c.valid) << c.what;
  }
  // The last case written was the empty file, so this bank is invalid and refuses moves and
  // renames too.
  BankLib bank(file("b"));
  EXPECT_FALSE(bank.movePatch(0, 1));
  EXPECT_FALSE(bank.renamePatchRecord(0, "x"));
}

TEST_F(BankFiles, TrailingBytesLoadAndGoAtTheFirstChange) {
  const auto records = patchtest::namedRecords("p");
  Bytes withTail = recordtest::bank(records);
  withTail.insert(withTail.end(), 50, 0xEE);
  // Rewrites the size word, low byte first, to include the 50 extra bytes, so the bank still
  // loads.
  for (int i = 0; i < 4; ++i) withTail[i] = static_cast<std::uint8_t>(withTail.size() >> (8 * i));
  patchtest::writeBytes(bankPath("b"), withTail);
  BankLib bank(file("b"));
  ASSERT_TRUE(bank.isValid());
  EXPECT_EQ(bank.getPatchNames()[127], "p127");
  ASSERT_TRUE(bank.renamePatchRecord(9, "Renamed"));
  auto expected = records;
  expected[9] = patchtest::namedRecord("Renamed");
  // The first save writes the plain 128-record bank, without the tail.
  EXPECT_EQ(patchtest::readBytes(bankPath("b")), recordtest::bank(expected));
}

TEST_F(BankFiles, AStoredPatchFileKeepsOnlyItsRecord) {
  writeBank("b");
  Bytes patchFile = patchtest::namedRecord("From File");
  patchFile.insert(patchFile.end(), 300, 0x41);  // carried along by a sloppy exporter
  BankLib bank(file("b"));
  // The 300 trailing bytes are dropped; only the record itself is stored in the slot.
  ASSERT_TRUE(bank.setPatchRecord(4, patchFile.data(), patchFile.size()));
  EXPECT_EQ(bank.getPatchNames()[4], "From File");
  auto expected = patchtest::namedRecords("b");
  expected[4] = patchtest::namedRecord("From File");
  EXPECT_EQ(patchtest::readBytes(bankPath("b")), recordtest::bank(expected));
  EXPECT_TRUE(BankLib(file("b")).isValid());
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(bank.getPatchRecord(4, out));
  EXPECT_EQ(out, expected[4]);
}

TEST_F(BankFiles, SlotsOutsideTheBankAndBadRecordsAreRefused) {
  writeBank("b");
  BankLib bank(file("b"));
  const Bytes record = patchtest::namedRecord("x");
  std::vector<std::uint8_t> out;
  // The bounds of the 128 slots on either side, plus a value far below.
  for (int index : {-1, 128, -129}) {
    EXPECT_FALSE(bank.setPatchRecord(index, record.data(), record.size())) << index;
    EXPECT_FALSE(bank.getPatchRecord(index, out)) << index;
    EXPECT_FALSE(bank.movePatch(index, 0)) << index;
    EXPECT_FALSE(bank.movePatch(0, index)) << index;
    EXPECT_FALSE(bank.renamePatchRecord(index, "y")) << index;
  }
  // Slots out of range are refused without an alert.
  EXPECT_TRUE(alerts.messages.empty());
  Bytes broken = record;
  broken[100] ^= 1;
  EXPECT_FALSE(bank.setPatchRecord(0, broken.data(), broken.size()));
  // A single flipped byte makes the record invalid: one alert, and the file stays unchanged.
  EXPECT_EQ(alerts.messages, std::vector<juce::String>{"Invalid Patch Data."});
  EXPECT_EQ(patchtest::readBytes(bankPath("b")), patchtest::namedBank("b"));
}

TEST_F(BankFiles, MovingSlot3To10ShiftsTheOnesBetween) {
  writeBank("b");
  BankLib bank(file("b"));
  ASSERT_TRUE(bank.movePatch(3, 10));
  auto expected = patchtest::namedRecords("b");
  // rotate puts element 3 at position 10 and moves 4 to 10 down by one, so slot 3 now holds "b4"
  // and slot 10 holds "b3".
  std::rotate(expected.begin() + 3, expected.begin() + 4, expected.begin() + 11);
  EXPECT_EQ(patchtest::readBytes(bankPath("b")), recordtest::bank(expected));
  EXPECT_EQ(bank.getPatchNames()[3], "b4");
  EXPECT_EQ(bank.getPatchNames()[10], "b3");
  ASSERT_TRUE(bank.movePatch(10, 3));
  EXPECT_EQ(patchtest::readBytes(bankPath("b")), patchtest::namedBank("b"));
}

TEST_F(BankFiles, PatchNamesOfUpTo24CharactersAreTaken) {
  writeBank("b");
  BankLib bank(file("b"));
  // 25 characters are refused and leave the file as it was.
  EXPECT_FALSE(bank.renamePatchRecord(1, "ABCDEFGHIJKLMNOPQRSTUVWXY"));
  EXPECT_EQ(patchtest::readBytes(bankPath("b")), patchtest::namedBank("b"));
  ASSERT_TRUE(bank.renamePatchRecord(1, "ABCDEFGHIJKLMNOPQRSTUVWX"));
  EXPECT_EQ(bank.getPatchNames()[1], "ABCDEFGHIJKLMNOPQRSTUVWX");
  // A fresh load reads back the 24-character name.
  EXPECT_EQ(BankLib(file("b")).getPatchNames()[1], "ABCDEFGHIJKLMNOPQRSTUVWX");
}

TEST_F(BankFiles, AFailedWriteLeavesTheOldBankByteForByte) {
  writeBank("b");
  FullDisk disk;
  BankLib bank(file("b"), &disk);
  const Bytes record = patchtest::namedRecord("Lost");
  EXPECT_FALSE(bank.setPatchRecord(0, record.data(), record.size()));
  EXPECT_EQ(patchtest::readBytes(bankPath("b")), patchtest::namedBank("b"));
  // After the failed save, the names in memory stay as they were.
  EXPECT_EQ(bank.getPatchNames()[0], "b0") << "memory stays with the file";
  // No temporary file is left behind.
  int files = 0;
  // Counts every entry in the folder; only the bank file should remain.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 1);
  const juce::File patchFile(juce::String((folder / "x.qvp").string()));
  patchtest::writeBytes(folder / "x.qvp", record);
  // Goes through the same failing disk, so the existing patch file must keep its old bytes.
  EXPECT_FALSE(writePatchFile(patchFile, patchtest::namedRecord("Other"), &disk));
  EXPECT_EQ(patchtest::readBytes(folder / "x.qvp"), record);
}

TEST_F(BankFiles, TwoCopiesOfOneBankKeepEachOthersSlots) {
  writeBank("b");
  BankLib first(file("b")), second(file("b"));
  const Bytes one = patchtest::namedRecord("One"), two = patchtest::namedRecord("Two");
  ASSERT_TRUE(first.setPatchRecord(1, one.data(), one.size()));
  ASSERT_TRUE(second.setPatchRecord(2, two.data(), two.size()));
  ASSERT_TRUE(first.movePatch(126, 127));
  auto expected = patchtest::namedRecords("b");
  expected[1] = one;
  expected[2] = two;
  std::swap(expected[126], expected[127]);
  // Each save kept the slots the other copy had written, and the first copy then sees the second's
  // record.
  EXPECT_EQ(patchtest::readBytes(bankPath("b")), recordtest::bank(expected));
  EXPECT_EQ(first.getPatchNames()[2], "Two");
}

TEST_F(BankFiles, FilesAboveTheirLimitsAreNotRead) {
  Bytes big = patchtest::namedBank("b");
  patchtest::writeBytes(bankPath("big"), big);
  // One byte over 32 MiB, with the size word set to match, so only the length limit can reject it.
  const std::uint64_t size = (32u << 20) + 1;
  std::filesystem::resize_file(bankPath("big"), size);  // a valid bank with trailing bytes, if it were read
  Bytes head(4);
  for (int i = 0; i < 4; ++i) head[i] = static_cast<std::uint8_t>(size >> (8 * i));
  {
    std::fstream out(bankPath("big"), std::ios::in | std::ios::out | std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.data()), 4);
  }
  EXPECT_FALSE(BankLib(file("big")).isValid());
  std::filesystem::resize_file(bankPath("big"), 32u << 20);
  {
    std::fstream out(bankPath("big"), std::ios::in | std::ios::out | std::ios::binary);
    for (int i = 0; i < 4; ++i) head[i] = static_cast<std::uint8_t>((32u << 20) >> (8 * i));
    out.write(reinterpret_cast<const char*>(head.data()), 4);
  }
  // At exactly 32 MiB the bank is still accepted.
  EXPECT_TRUE(BankLib(file("big")).isValid()) << "32 MiB is still a bank";

  Bytes patchFile = patchtest::namedRecord("p");
  patchtest::writeBytes(folder / "p.qvp", patchFile);
  std::vector<std::uint8_t> read;
  const juce::File qvp(juce::String((folder / "p.qvp").string()));
  ASSERT_TRUE(readPatchFile(qvp, read));
  EXPECT_EQ(read, patchFile);
  std::filesystem::resize_file(folder / "p.qvp", (1u << 20) + 1);
  // A patch file one byte over 1 MiB is refused with the invalid-data alert.
  EXPECT_FALSE(readPatchFile(qvp, read));
  EXPECT_EQ(alerts.messages, std::vector<juce::String>{"Invalid Patch Data."});
}

}  // namespace
