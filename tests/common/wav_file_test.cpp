/*
 * Tests common::parseWav on files that WavBuilder assembles byte by byte. It also tests
 * encodeWavFloat32 and writeWavFile by reading their output back through the same parser. The
 * parser must turn integer and float samples into doubles per channel, skip unknown chunks
 * together with their pad byte, and accept the extensible format. It must cut a data chunk that
 * claims more than is present down to whole frames, and reject each kind of malformed file with
 * one fixed message.
 */
#include "common/wav_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using common::WavAudio;
using Bytes = std::vector<std::uint8_t>;

// Builds WAV files byte by byte, independently of the writer.
struct WavBuilder {
  // The file under construction. Every helper appends to it in little-endian order.
  Bytes bytes;
  // Byte by byte: g++ 12 warns wrongly about inserting a range into an empty vector.
  void tag(const char* t) {
    // Copies exactly four characters, so the tag's terminating zero is never written.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(t[i]));
  }
  void u16(std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) bytes.push_back(static_cast<std::uint8_t>(v >> s));
  }
  void raw(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
  void header() {
    tag("RIFF");
    u32(0);  // readers must not depend on it
    tag("WAVE");
  }
  // The byte rate is computed from rate, channels and bits. A blockAlign of 0 means channels times
  // bits over 8; pass a nonzero value to build a deliberately mismatched header.
  void fmt(std::uint16_t tagValue, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
           std::uint16_t blockAlign = 0) {
    tag("fmt ");
    u32(16);
    u16(tagValue);
    u16(channels);
    u32(rate);
    // Computed in 32 bits. For example, 44100 * 2 * 16 / 8 gives 176400.
    u32(rate * channels * bits / 8);
    u16(blockAlign ? blockAlign : static_cast<std::uint16_t>(channels * bits / 8));
    u16(bits);
  }
  // 0xFFFFFFFF means "declare the real sample size". Any other value is written as given, so the
  // chunk can claim more bytes than follow.
  void data(const Bytes& samples, std::uint32_t declared = 0xFFFFFFFF) {
    tag("data");
    u32(declared == 0xFFFFFFFF ? static_cast<std::uint32_t>(samples.size()) : declared);
    raw(samples);
  }
};

bool parse(const Bytes& bytes, WavAudio& audio, std::string& error) {
  return common::parseWav(bytes.data(), bytes.size(), audio, error);
}

TEST(WavReader, DecodesEachSampleFormat) {
  struct Case {
    const char* what;
    std::uint16_t tag, bits;
    Bytes samples;  // two frames of one channel
    double first, second;
  };
  float f[2] = {0.25f, -1.5f};
  double d[2] = {0.125, -0.75};
  Bytes f32(8), f64(16);
  std::memcpy(f32.data(), f, 8);
  std::memcpy(f64.data(), d, 16);
  // 8-bit samples are unsigned with 0x80 as zero, so 0x00 is -1. For 16 bits, 0x4000 is 16384 /
  // 32768 = 0.5 and 0x8000 is -1. For 24 bits, 0xC00000 is -4194304 / 8388608 = -0.5, and 0x7FFFFF
  // is the largest value, just below 1. For 32 bits, 0x40000000 is 0.5.
  const Case cases[] = {
      {"8-bit", 1, 8, {0x80, 0x00}, 0.0, -1.0},
      {"16-bit", 1, 16, {0x00, 0x40, 0x00, 0x80}, 0.5, -1.0},
      {"24-bit", 1, 24, {0x00, 0x00, 0xC0, 0xFF, 0xFF, 0x7F}, -0.5, 8388607.0 / 8388608.0},
      {"32-bit", 1, 32, {0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x80}, 0.5, -1.0},
      {"float", 3, 32, f32, 0.25, -1.5},
      {"double", 3, 64, f64, 0.125, -0.75},
  };
  for (const Case& c : cases) {
    WavBuilder b;
    b.header();
    b.fmt(c.tag, 1, 22050, c.bits);
    b.data(c.samples);
    WavAudio audio;
    std::string error;
    ASSERT_TRUE(parse(b.bytes, audio, error)) << c.what << ": " << error;
    EXPECT_EQ(audio.sampleRate, 22050u) << c.what;
    ASSERT_EQ(audio.channels.size(), 1u) << c.what;
    ASSERT_EQ(audio.frameCount(), 2u) << c.what;
    // Exact equality works because each expected value is a power-of-two fraction or one of the
    // float inputs, all exactly representable as doubles.
    EXPECT_EQ(audio.channels[0][0], c.first) << c.what;
    EXPECT_EQ(audio.channels[0][1], c.second) << c.what;
  }
}

TEST(WavReader, DeinterleavesAndSkipsOtherChunks) {
  WavBuilder b;
  b.header();
  b.tag("LIST");
  b.u32(3);  // odd size: one pad byte follows
  b.raw({'a', 'b', 'c', 0});
  b.fmt(1, 2, 48000, 16);
  // Frames alternate first channel then second: 0x4000 = 0.5 and 0xC000 = -0.5, then 0x2000 = 0.25
  // and 0xE000 = -0.25.
  b.data({0x00, 0x40, 0x00, 0xC0, 0x00, 0x20, 0x00, 0xE0});
  WavAudio audio;
  std::string error;
  ASSERT_TRUE(parse(b.bytes, audio, error)) << error;
  ASSERT_EQ(audio.channels.size(), 2u);
  EXPECT_EQ(audio.channels[0], (std::vector<double>{0.5, 0.25}));
  EXPECT_EQ(audio.channels[1], (std::vector<double>{-0.5, -0.25}));
}

TEST(WavReader, ReadsExtensibleFormat) {
  WavBuilder b;
  b.header();
  b.tag("fmt ");
  // 40 bytes: the 16-byte base, a 2-byte extension size of 22, then 32 valid bits, a 4-byte
  // channel mask and the 16 subformat bytes.
  b.u32(40);
  b.u16(0xFFFE);
  b.u16(1);
  b.u32(44100);
  b.u32(44100 * 4);
  b.u16(4);
  b.u16(32);
  b.u16(22);
  b.u16(32);
  b.u32(4);
  // With these subformat bytes the 32-bit sample must read back as the float 0.5. So the
  // subformat, not the 0xFFFE tag, decides how samples are decoded.
  b.raw({0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
  float v = 0.5f;
  Bytes sample(4);
  std::memcpy(sample.data(), &v, 4);
  b.data(sample);
  WavAudio audio;
  std::string error;
  ASSERT_TRUE(parse(b.bytes, audio, error)) << error;
  EXPECT_EQ(audio.channels[0], std::vector<double>{0.5});
}

TEST(WavReader, OversizedDataChunkReadsWholeFramesPresent) {
  WavBuilder b;
  b.header();
  b.fmt(1, 2, 8000, 16);
  // Six bytes with a block alignment of 4 hold one whole frame and half of another. Only the whole
  // frame is read.
  b.data({1, 0, 2, 0, 3, 0}, 1000000);  // one and a half frames present
  WavAudio audio;
  std::string error;
  ASSERT_TRUE(parse(b.bytes, audio, error)) << error;
  EXPECT_EQ(audio.frameCount(), 1u);
}

TEST(WavReader, RejectsMalformedFiles) {
  struct Case {
    const char* what;
    Bytes bytes;
    const char* error;
  };
  // Runs one build step on a fresh builder and returns its bytes, so each case below is a single
  // expression.
  auto with = [](auto build) {
    WavBuilder b;
    build(b);
    return b.bytes;
  };
  // "fmt past the end" declares 16 bytes but holds only 6, and it reports no format chunk rather
  // than a short one. "no channels" and "12-bit" pass a block alignment of 2 so that the alignment
  // check does not fire first. "block align" gives 2 where two 16-bit channels need 4.
  const Case cases[] = {
      {"empty", {}, "not a RIFF WAVE file"},
      {"not RIFF", with([](WavBuilder& b) { b.tag("RIFX"); b.u32(0); b.tag("WAVE"); }), "not a RIFF WAVE file"},
      {"no chunks", with([](WavBuilder& b) { b.header(); }), "no format chunk"},
      {"no data", with([](WavBuilder& b) { b.header(); b.fmt(1, 1, 8000, 16); }), "no data chunk"},
      {"data first", with([](WavBuilder& b) { b.header(); b.data({0, 0}); b.fmt(1, 1, 8000, 16); }),
       "data chunk before the format chunk"},
      {"short fmt", with([](WavBuilder& b) { b.header(); b.tag("fmt "); b.u32(8); b.raw(Bytes(8)); b.data({0, 0}); }),
       "format chunk too short"},
      {"fmt past the end", with([](WavBuilder& b) { b.header(); b.tag("fmt "); b.u32(16); b.raw(Bytes(6)); }),
       "no format chunk"},
      {"compressed", with([](WavBuilder& b) { b.header(); b.fmt(2, 1, 8000, 4); b.data({0}); }),
       "unsupported sample format"},
      {"no channels", with([](WavBuilder& b) { b.header(); b.fmt(1, 0, 8000, 16, 2); b.data({0, 0}); }),
       "unsupported channel count"},
      {"rate 0", with([](WavBuilder& b) { b.header(); b.fmt(1, 1, 0, 16); b.data({0, 0}); }), "sample rate is 0"},
      {"12-bit", with([](WavBuilder& b) { b.header(); b.fmt(1, 1, 8000, 12, 2); b.data({0, 0}); }),
       "unsupported sample size"},
      {"16-bit float", with([](WavBuilder& b) { b.header(); b.fmt(3, 1, 8000, 16); b.data({0, 0}); }),
       "unsupported sample size"},
      {"block align", with([](WavBuilder& b) { b.header(); b.fmt(1, 2, 8000, 16, 2); b.data({0, 0}); }),
       "block alignment does not match the format"},
      {"extensible short", with([](WavBuilder& b) { b.header(); b.fmt(0xFFFE, 1, 8000, 16); b.data({0, 0}); }),
       "extensible format chunk too short"},
  };
  for (const Case& c : cases) {
    WavAudio audio;
    std::string error;
    EXPECT_FALSE(parse(c.bytes, audio, error)) << c.what;
    // The message must match exactly, so changing the reader's wording breaks this test.
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST(WavWriter, WritesFloatThatReadsBack) {
  WavAudio audio;
  audio.sampleRate = 96000;
  audio.channels = {{0.5, -0.25, 1.0}, {0.0, 0.125, -1.0}};
  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(common::encodeWavFloat32(audio, bytes, error)) << error;
  // 12 for the RIFF header, 26 for a format chunk with an 18-byte body, 12 for a fact chunk, 8 for
  // the data chunk header, and 24 for three frames of two 4-byte floats.
  EXPECT_EQ(bytes.size(), 12u + 26u + 12u + 8u + 24u);
  // Offset 38 is 12 + 26: the fact chunk starts right after the format chunk.
  EXPECT_EQ(std::memcmp(bytes.data() + 38, "fact", 4), 0);
  WavAudio back;
  ASSERT_TRUE(parse(bytes, back, error)) << error;
  EXPECT_EQ(back.sampleRate, 96000u);
  // Every value is exactly representable as a float, so it survives the 32-bit round trip
  // unchanged.
  EXPECT_EQ(back.channels, audio.channels);
}

TEST(WavWriter, RefusesWhatItCannotWrite) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  WavAudio none;
  none.sampleRate = 44100;
  // Both of these are refused: audio with no channels, and channels of unequal length.
  EXPECT_FALSE(common::encodeWavFloat32(none, bytes, error));
  WavAudio ragged;
  ragged.sampleRate = 44100;
  ragged.channels = {{0.0, 1.0}, {0.0}};
  EXPECT_FALSE(common::encodeWavFloat32(ragged, bytes, error));
  WavAudio ok;
  ok.sampleRate = 44100;
  ok.channels = {{0.0}};
  // A path inside a folder that does not exist fails, with a message containing "cannot create".
  EXPECT_FALSE(common::writeWavFile("/nonexistent-dir/out.wav", ok, error));
  EXPECT_NE(error.find("cannot create"), std::string::npos);
}

}  // namespace
