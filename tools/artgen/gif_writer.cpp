/*
 * Builds a GIF89a file in memory from an indexed image. The file holds a header, a logical screen
 * descriptor and a global colour table padded to a power of two, an optional graphic control
 * extension for transparency, a single image descriptor, and LZW data that holds only literal
 * codes. bit_packer gathers the fixed-width codes into bytes, which are then cut into
 * length-prefixed sub-blocks.
 */
#include "tools/artgen/gif_writer.h"

#include <algorithm>
#include <cstddef>

namespace artgen {
namespace {

void put_word(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xff));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
}

// Packs variable-width codes least significant bit first.
class bit_packer {
 public:
  void put(unsigned code, int width) {
    // At most 7 bits are left over between calls and a code is at most 9 bits wide, so the
    // accumulator never needs more than 16 bits.
    accumulator_ |= code << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(accumulator_ & 0xff));
      accumulator_ >>= 8;
      bits_ -= 8;
    }
  }
  std::vector<std::uint8_t> finish() {
    // The last partial byte is padded with zero high bits.
    if (bits_ > 0) bytes_.push_back(static_cast<std::uint8_t>(accumulator_ & 0xff));
    return bytes_;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  unsigned accumulator_ = 0;
  int bits_ = 0;
};

}  // namespace

std::vector<std::uint8_t> encode_gif(const gif_image& image) {
  const auto colours = image.palette.size();
  if (image.width <= 0 || image.height <= 0 || image.width > 0xffff || image.height > 0xffff || colours < 2 ||
      colours > 256 || image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
    return {};
  int table_bits = 1;
  while ((1u << table_bits) < colours) ++table_bits;
  for (auto index : image.pixels)
    if (index >= colours) return {};

  std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  put_word(out, image.width);
  put_word(out, image.height);
  // The packed byte sets the global-table flag, puts bits-1 in both the colour-resolution field
  // and the table-size field, and leaves the table unsorted.
  out.push_back(static_cast<std::uint8_t>(0x80 | ((table_bits - 1) << 4) | (table_bits - 1)));
  out.push_back(0);  // background colour
  out.push_back(0);  // aspect ratio
  for (size_t i = 0; i < (1u << table_bits); ++i) {
    const auto colour = i < colours ? image.palette[i] : gif_colour{0, 0, 0};
    out.insert(out.end(), {colour.red, colour.green, colour.blue});
  }
  if (image.transparent_index >= 0) {
    // The graphic control extension sets only the transparency flag, with no delay and no
    // disposal.
    out.insert(out.end(), {0x21, 0xf9, 4, 1, 0, 0, static_cast<std::uint8_t>(image.transparent_index), 0});
  }
  out.push_back(',');
  put_word(out, 0);
  put_word(out, 0);
  put_word(out, image.width);
  put_word(out, image.height);
  out.push_back(0);

  // Uncompressed LZW: a clear code before every two pixels keeps the code
  // width fixed, whatever growth rule the reader follows.
  const int minimum_code_size = table_bits < 2 ? 2 : table_bits;
  const unsigned clear = 1u << minimum_code_size;
  const int width = minimum_code_size + 1;
  bit_packer packer;
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    // After a clear code the decoder adds one table entry per two codes, so the next code number
    // stays at clear+3 at most, which is within minimum_code_size+1 bits whenever the minimum size
    // is at least 2. For 2 colours this gives clear 4, end 5 and 3-bit codes.
    if (i % 2 == 0) packer.put(clear, width);
    packer.put(image.pixels[i], width);
  }
  // The end-of-information code is clear+1.
  packer.put(clear + 1, width);
  const auto data = packer.finish();

  out.push_back(static_cast<std::uint8_t>(minimum_code_size));
  // Image data goes out in sub-blocks of at most 255 bytes, each preceded by its length, with a
  // zero-length block and the ';' trailer after them.
  for (size_t at = 0; at < data.size(); at += 255) {
    const auto block = std::min<size_t>(255, data.size() - at);
    out.push_back(static_cast<std::uint8_t>(block));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + block));
  }
  out.push_back(0);
  out.push_back(';');
  return out;
}

}  // namespace artgen
