// The patch record's checksum, header check and name field, and the blank
// record that a new patch writes, against records built without the writer.
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "plugin/core/patch/Crc32.h"
#include "plugin/core/patch/MachineParameterRecord.h"
#include "plugin/core/patch/Patch.h"
#include "tests/plugin/blank_assigner.h"
#include "tests/plugin/patch/patch_test_support.h"

namespace {

using recordtest::Bytes;

// A missing fixture reads as empty, which the golden test's size assertion catches.
Bytes goldenBlankRecord() { return patchtest::readBytes(std::filesystem::path(YELT_PATCH_FIXTURES) / "blank_patch_record.bin"); }

RecordHeader check(const Bytes& bytes) { return checkRecordHeader(bytes.data(), bytes.data() + bytes.size()); }

TEST(RecordCrc, MatchesZlibAndTheCheckValue) {
  const char* check = "123456789";
  // The nine digits give the standard CRC-32 check value. A null pointer must give 0 whatever
  // length is passed.
  EXPECT_EQ(computeCrc32(check, 9), 0xCBF43926u);
  EXPECT_EQ(computeCrc32(nullptr, 10), 0u);
  Bytes noise(5000);
  std::uint32_t x = 12345;
  // A linear congruential generator seeded with 12345 gives the same noise on every run. Each byte
  // comes from the bits at 16 and above.
  for (auto& b : noise) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  // Lengths 0, 1, 7, 4999 and 5000 cover empty input, short odd lengths and the whole buffer.
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4999}, noise.size()})
    EXPECT_EQ(computeCrc32(noise.data(), length), recordtest::zlibCrc(noise, 0, length)) << length;
}

TEST(RecordCrc, ThreadsComputingAtOnceAgree) {
  Bytes data(1 << 16, 0x5A);
  const std::uint32_t expected = recordtest::zlibCrc(data);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  // Eight threads each compute the CRC of 64 KiB twenty times. Any of the 160 results that differs
  // from zlib's counts as wrong.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) wrong += computeCrc32(data.data(), data.size()) != expected;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST(RecordHeaderCheck, TheBuiltBlankRecordIsTheGoldenOne) {
  const Bytes golden = goldenBlankRecord();
  // 3696 bytes are the 92-byte header, the 1224-byte assignment block and the 2380-byte graph
  // block.
  ASSERT_EQ(golden.size(), 3696u);
  EXPECT_EQ(recordtest::record("No Name", 0, recordtest::blankAssignBlock(), recordtest::graphBlock(recordtest::blankGraph())),
            golden);
  const RecordHeader header = check(golden);
  ASSERT_TRUE(header.valid);
  EXPECT_EQ(header.name, "No Name");
  EXPECT_EQ(header.bodyLength, 3696u - 92u);
  EXPECT_EQ(header.assignSize, 1224u);
  // The graph is 12 bytes of header, two 24-byte rows and one 2320-byte empty container.
  EXPECT_EQ(header.graphSize, 12u + 48u + 2320u);
  EXPECT_EQ(header.totalSize(), 3696u);
}

// Each case takes the golden record and damages it.
struct Damage {
  const char* what;
  void (*apply)(Bytes&);
};

void setWord(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Offsets follow the header layout: body length at 48, CRC at 52, name at 56, graph size at 80,
// assignment size at 84, pickup step at 88, and the body from 92. Sizes 91 and 46 cut the header
// short of 92 bytes.
const Damage kDamages[] = {
    {"one bit of the CRC", [](Bytes& b) { b[52] ^= 0x01; }},
    {"one bit of the body", [](Bytes& b) { b[3000] ^= 0x80; }},
    {"body past the end", [](Bytes& b) { b.pop_back(); }},
    {"header cut at 91 bytes", [](Bytes& b) { b.resize(91); }},
    {"header cut after the magic", [](Bytes& b) { b.resize(46); }},
    {"no zero after the 44 characters", [](Bytes& b) { b[44] = ' '; }},
    {"another version", [](Bytes& b) { b[39] = '2'; }},
    {"body length near 4 GiB", [](Bytes& b) { setWord(b, 48, 0xFFFFFFF0u); }},
    {"S + G wrapping past 32 bits", [](Bytes& b) {
       // A graph size of 0xFFFFFFFF plus an assignment size of 2 wraps to 1 in 32-bit arithmetic,
       // so only a wider sum sees that they overrun the 3604-byte body.
       setWord(b, 80, 0xFFFFFFFFu);
       setWord(b, 84, 2u);
     }},
    {"S + G one more than the body", [](Bytes& b) { setWord(b, 84, 1225u); }},
};

TEST(RecordHeaderCheck, DamagedRecordsAreRefused) {
  for (const Damage& damage : kDamages) {
    Bytes bytes = goldenBlankRecord();
    // Each case starts from a fresh golden copy, so damages never add up.
    damage.apply(bytes);
    // An exact-size copy, so that any read past the end is caught.
    auto exact = std::make_unique<std::uint8_t[]>(bytes.size());
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    EXPECT_FALSE(checkRecordHeader(exact.get(), exact.get() + bytes.size()).valid) << damage.what;
  }
}

TEST(RecordHeaderCheck, AnySizesThatFitTheBodyAreAccepted) {
  const Bytes body(100, 7);
  // Graph 40 and assignment 16 sum to 56 of the 100 body bytes. The sizes only need to fit in the
  // body, not fill it, and the pickup step of 3 is read back as stored.
  const Bytes bytes = recordtest::rawRecord({"odd", 100, recordtest::zlibCrc(body), 40, 16, 3}, body);
  const RecordHeader header = check(bytes);
  ASSERT_TRUE(header.valid);
  EXPECT_EQ(header.assignSize, 16u);
  EXPECT_EQ(header.graphSize, 40u);
  EXPECT_EQ(header.pickupStep, 3);
}

TEST(RecordName, NamesAreLatin1CutAt24) {
  struct Case {
    juce::String name;
    const char* stored;
    std::size_t length;
    juce::String readBack;
  };
  // Names are stored as one Latin-1 byte per character. U+00DC becomes the single byte 0xDC and
  // reads back unchanged. The euro sign, outside Latin-1, is stored and read as a question mark.
  // Of 25 characters, the first 24 are kept.
  const Case cases[] = {
      {"No Name", "No Name", 7, "No Name"},
      {"ABCDEFGHIJKLMNOPQRSTUVWX", "ABCDEFGHIJKLMNOPQRSTUVWX", 24, "ABCDEFGHIJKLMNOPQRSTUVWX"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWX", 24, "ABCDEFGHIJKLMNOPQRSTUVWX"},
      {juce::String::fromUTF8("\xC3\x9C" "ber"), "\xDC" "ber", 4, juce::String::fromUTF8("\xC3\x9C" "ber")},
      {juce::String::fromUTF8("A\xE2\x82\xAC" "B"), "A?B", 3, "A?B"},
  };
  for (const Case& c : cases) {
    Bytes record = goldenBlankRecord();
    writeRecordName(record.data(), c.name);
    Bytes expected(24, 0);
    std::memcpy(expected.data(), c.stored, c.length);
    // Bytes 56 to 79 are the name field. The rest of expected stays zero, so the padding after a
    // shorter name is checked too.
    EXPECT_EQ(Bytes(record.begin() + 56, record.begin() + 80), expected) << c.name;
    const RecordHeader header = check(record);
    ASSERT_TRUE(header.valid) << "the CRC covers the body only";
    EXPECT_EQ(header.name, c.readBack);
  }
}

using BlankRecord = patchtest::PatchTest;

TEST_F(BlankRecord, ANewPatchWritesTheGoldenBlankRecord) {
  Patch patch(nullptr);
  BlankAssigner assigner;
  Bytes written;
  ASSERT_TRUE(patch.writePatchRecord(&assigner, written));
  EXPECT_EQ(written, goldenBlankRecord());
  // Without an assigner the write is refused.
  EXPECT_FALSE(patch.writePatchRecord(nullptr, written));
}

}  // namespace
