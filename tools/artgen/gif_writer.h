#pragma once
// A small GIF89a writer for indexed images of up to 256 colours, one frame,
// with an optional transparent colour. JUCE reads GIF but cannot write it.

#include <cstdint>
#include <vector>

namespace artgen {

struct gif_colour {
  std::uint8_t red, green, blue;
};

struct gif_image {
  int width = 0;
  int height = 0;
  std::vector<gif_colour> palette;  // 2 to 256 colours
  std::vector<std::uint8_t> pixels;  // width * height palette indexes, rows top down
  int transparent_index = -1;        // -1: none
};

// The GIF file's bytes; empty when the image is inconsistent.
std::vector<std::uint8_t> encode_gif(const gif_image& image);

}  // namespace artgen
