#pragma once
// The header of the plug-in's state chunk: the current bank's path, the
// input mode, the output level, the program and the edited flag; the edited
// patch's record follows it. A chunk comes from the host, so reading it
// brings every field into its range: the path is taken within its 260
// bytes (one without a terminator was cut and names no bank), a program
// outside 0..127 reads as 0, an input mode outside 0..2 as 2 (stereo), and
// a level is clamped to 0..1 or, when not finite, left for the caller to
// replace by the stage's initial value. Pure functions, any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace StateChunk {

inline constexpr std::size_t kPathSize = 260;
inline constexpr std::size_t kInputModeOffset = 260;
inline constexpr std::size_t kLevelOffset = 264;
inline constexpr std::size_t kProgramOffset = 268;
inline constexpr std::size_t kEditedOffset = 372;
inline constexpr std::size_t kHeaderSize = 376;

struct Header {
  std::string bankPath;  // the file system's bytes; empty when cut or absent
  int inputMode = 2;
  std::optional<float> outputLevel;  // none when the stored value is not finite
  int program = 0;
  bool patchEdited = false;
};

// The header of a chunk of `size` bytes; none below kHeaderSize.
std::optional<Header> readHeader(const std::uint8_t* data, std::size_t size);

// Appends the 376 header bytes; the reserved bytes are zeros. A path longer
// than its field is cut on a character boundary, leaving no terminator.
void appendHeader(std::vector<std::uint8_t>& out, const std::string& bankPath, int inputMode, float outputLevel,
                  int program, bool patchEdited);

}  // namespace StateChunk
