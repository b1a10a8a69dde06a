/*
 * Checks, builds and edits patch records. checkRecordHeader tests bounds, magic, body length, CRC
 * and block sizes in that order, and fills the header only once all pass. appendRecord builds the
 * header around the two blocks, and the name helpers convert the 24-byte Latin-1 field.
 */
#include "plugin/core/patch/MachineParameterRecord.h"

#include <cstring>

#include "plugin/core/foundation/YStrings.h"
#include "plugin/core/patch/Crc32.h"
#include "plugin/core/patch/RecordBytes.h"

namespace {

constexpr std::size_t kBodyLengthOffset = 48;
constexpr std::size_t kCrcOffset = 52;
constexpr std::size_t kGraphSizeOffset = 80;
constexpr std::size_t kAssignSizeOffset = 84;
constexpr std::size_t kPickupOffset = 88;

}  // namespace

RecordHeader checkRecordHeader(const std::uint8_t* start, const std::uint8_t* end) {
  RecordHeader header;
  if (!start || !end || end < start) return header;
  const std::uint64_t available = static_cast<std::uint64_t>(end - start);
  // Fewer than 92 bytes are refused before any field is read.
  if (available < kRecordHeaderSize) return header;
  // The 44 characters and the first of the zero bytes.
  if (std::memcmp(start, kRecordMagic, kRecordMagicChars + 1) != 0) return header;
  const std::uint64_t body = readU32(start + kBodyLengthOffset);
  // The sum is in 64 bits, so a body length near 0xFFFFFFFF cannot wrap around and pass.
  if (kRecordHeaderSize + body > available) return header;
  // The CRC covers exactly B bytes, so bytes after the body, such as the next record in a bank,
  // stay outside it.
  if (computeCrc32(start + kRecordHeaderSize, body) != readU32(start + kCrcOffset)) return header;
  const std::uint64_t graph = readU32(start + kGraphSizeOffset);
  const std::uint64_t assign = readU32(start + kAssignSizeOffset);
  // Two large 32-bit sizes cannot wrap in 64 bits, so S + G must truly fit B.
  if (graph + assign > body) return header;
  header.valid = true;
  header.name = decodeRecordName(start + kRecordNameOffset);
  header.bodyLength = static_cast<std::uint32_t>(body);
  header.graphSize = static_cast<std::uint32_t>(graph);
  header.assignSize = static_cast<std::uint32_t>(assign);
  header.pickupStep = readI32(start + kPickupOffset);
  return header;
}

void encodeRecordName(const juce::String& name, std::uint8_t out[kRecordNameSize]) {
  std::memset(out, 0, kRecordNameSize);
  std::size_t at = 0;
  // Stops at 24 characters, so a 30-character name keeps its first 24; code points above 0xFF
  // become "?".
  for (auto p = name.getCharPointer(); !p.isEmpty() && at < kRecordNameSize; ++p) {
    const juce::juce_wchar c = *p;
    out[at++] = static_cast<std::uint8_t>(c <= 0xFF ? c : '?');
  }
}

juce::String decodeRecordName(const std::uint8_t field[kRecordNameSize]) {
  return textFromLatin1(reinterpret_cast<const char*>(field), kRecordNameSize);
}

void writeRecordName(std::uint8_t* record, const juce::String& name) { encodeRecordName(name, record + kRecordNameOffset); }

void appendRecord(std::vector<std::uint8_t>& out, const juce::String& name, std::int32_t pickupStep,
                  const std::vector<std::uint8_t>& assignBlock, const std::vector<std::uint8_t>& graphBlock) {
  // out may already hold earlier records, so every offset is relative to start.
  const std::size_t start = out.size();
  // The zeroed header supplies the four zero bytes after the 44 magic characters, which are copied
  // without their terminator.
  out.resize(start + kRecordHeaderSize, 0);
  out.insert(out.end(), assignBlock.begin(), assignBlock.end());
  out.insert(out.end(), graphBlock.begin(), graphBlock.end());
  // The header pointer is taken only after the inserts, since they may reallocate out.
  std::uint8_t* header = out.data() + start;
  std::memcpy(header, kRecordMagic, kRecordMagicChars);
  const std::size_t body = assignBlock.size() + graphBlock.size();
  writeU32(header + kBodyLengthOffset, static_cast<std::uint32_t>(body));
  // The CRC is computed once the body is in place; the header fields written after it are outside
  // it.
  writeU32(header + kCrcOffset, computeCrc32(header + kRecordHeaderSize, body));
  encodeRecordName(name, header + kRecordNameOffset);
  writeU32(header + kGraphSizeOffset, static_cast<std::uint32_t>(graphBlock.size()));
  writeU32(header + kAssignSizeOffset, static_cast<std::uint32_t>(assignBlock.size()));
  // The signed step is stored as its bit pattern, and checkRecordHeader reads it back with
  // readI32.
  writeU32(header + kPickupOffset, static_cast<std::uint32_t>(pickupStep));
}
