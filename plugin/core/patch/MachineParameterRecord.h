// The patch record: how a patch and its assignments are stored, inside bank
// files, patch files and the plug-in's state. All integers little-endian.
//   0   48  magic: the 44 characters of kRecordMagic, then four zero bytes
//   48  4   body length B (bytes after the header)
//   52  4   CRC-32 of the body
//   56  24  patch name, Latin-1, zero-padded (24 characters: no terminator)
//   80  4   G, size of the graph block
//   84  4   S, size of the assignment block
//   88  4   pickup-select step
//   92  S   assignment block, then G bytes of graph block (S + G <= B)
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <juce_core/juce_core.h>

inline constexpr char kRecordMagic[] = "YELT QOV       MACHINE PARAMETER VER0001    ";
inline constexpr std::size_t kRecordMagicChars = sizeof(kRecordMagic) - 1;
inline constexpr std::size_t kRecordMagicSize = 48;
inline constexpr std::size_t kRecordHeaderSize = 92;
inline constexpr std::size_t kRecordNameOffset = 56;
inline constexpr std::size_t kRecordNameSize = 24;
static_assert(kRecordMagicChars == 44);

struct RecordHeader {
  bool valid = false;
  juce::String name;
  std::uint32_t bodyLength = 0;
  std::uint32_t graphSize = 0;
  std::uint32_t assignSize = 0;
  std::int32_t pickupStep = 0;
  // Header and body: the bytes the record takes.
  std::size_t totalSize() const { return kRecordHeaderSize + bodyLength; }
};

// Whether a valid record starts at start, given the bytes up to end: the
// whole header is there, the magic matches, the body fits, its CRC-32 holds
// and S + G fit the body. Sizes are compared in 64 bits.
RecordHeader checkRecordHeader(const std::uint8_t* start, const std::uint8_t* end);

// The 24 name bytes of a name: Latin-1, "?" for characters outside it, cut
// at 24, zero-padded.
void encodeRecordName(const juce::String& name, std::uint8_t out[kRecordNameSize]);
// The name field read back as text of at most 24 characters.
juce::String decodeRecordName(const std::uint8_t field[kRecordNameSize]);

// Writes the name into a record's name field (the CRC covers the body only).
void writeRecordName(std::uint8_t* record, const juce::String& name);

// A whole record from its parts.
void appendRecord(std::vector<std::uint8_t>& out, const juce::String& name, std::int32_t pickupStep,
                  const std::vector<std::uint8_t>& assignBlock, const std::vector<std::uint8_t>& graphBlock);
