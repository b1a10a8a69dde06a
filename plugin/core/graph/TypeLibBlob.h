// How one graph item is stored inside a patch record: 768 bytes.
//   0   512  type name, UTF-16LE, one character per byte of the name, with a
//            zero terminator (at most 255 characters)
//   512 128  zero
//   640 128  32 float32 little-endian: the stored current values
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::size_t kTypeLibBlobSize = 768;
inline constexpr std::size_t kTypeLibBlobValues = 32;
inline constexpr std::size_t kTypeLibBlobNameChars = 256;  // with the terminator

struct TypeLibBlobData {
  std::string name;
  std::array<float, kTypeLibBlobValues> values{};
};

// Reads exactly kTypeLibBlobSize bytes.
TypeLibBlobData readTypeLibBlobData(const std::uint8_t* blob);
// Appends kTypeLibBlobSize bytes; a longer name is cut to 255 characters.
void appendTypeLibBlobData(const TypeLibBlobData& data, std::vector<std::uint8_t>& out);
