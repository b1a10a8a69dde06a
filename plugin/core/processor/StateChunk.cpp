/*
 * Reads and writes the fixed 376-byte chunk header, with each field at its constant offset through
 * the record byte helpers. Reading checks the size, then brings each field into range. Writing
 * zero-fills the whole header first, then stores each field.
 */
#include "plugin/core/processor/StateChunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugin/core/patch/RecordBytes.h"

namespace StateChunk {

namespace {

constexpr int kPrograms = 128;
constexpr int kStereo = 2;

// The longest prefix of a UTF-8 text within `limit` bytes that ends on a
// character boundary.
std::size_t cutOnCharacter(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t cut = limit;
  // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

std::optional<Header> readHeader(const std::uint8_t* data, std::size_t size) {
  if (!data || size < kHeaderSize) return std::nullopt;
  Header header;
  const auto* path = reinterpret_cast<const char*>(data);
  // The terminator is sought only within the path field, so a path with no terminator leaves
  // bankPath empty.
  const void* terminator = std::memchr(path, 0, kPathSize);
  if (terminator) header.bankPath.assign(path, static_cast<const char*>(terminator));
  const std::int32_t mode = readI32(data + kInputModeOffset);
  header.inputMode = mode >= 0 && mode <= kStereo ? mode : kStereo;
  const float level = readF32(data + kLevelOffset);
  // A non-finite level leaves outputLevel empty; a finite one is clamped.
  if (std::isfinite(level)) header.outputLevel = std::clamp(level, 0.0f, 1.0f);
  const std::int32_t program = readI32(data + kProgramOffset);
  header.program = program >= 0 && program < kPrograms ? program : 0;
  header.patchEdited = readI32(data + kEditedOffset) != 0;
  return header;
}

void appendHeader(std::vector<std::uint8_t>& out, const std::string& bankPath, int inputMode, float outputLevel,
                  int program, bool patchEdited) {
  const std::size_t start = out.size();
  // The zero fill pads the path field and the reserved bytes.
  out.resize(start + kHeaderSize, 0);
  std::uint8_t* header = out.data() + start;
  const std::size_t length = cutOnCharacter(bankPath, kPathSize);
  std::memcpy(header, bankPath.data(), length);
  writeU32(header + kInputModeOffset, static_cast<std::uint32_t>(inputMode));
  // The float's bit pattern is stored unchanged.
  writeU32(header + kLevelOffset, std::bit_cast<std::uint32_t>(outputLevel));
  writeU32(header + kProgramOffset, static_cast<std::uint32_t>(program));
  writeU32(header + kEditedOffset, patchEdited ? 1u : 0u);
}

}  // namespace StateChunk
