// The editor artwork's manifest: one picture a line,
//   name  WxH  png|jpeg  alpha|opaque  X,Y  #RRGGBB  recipe  arguments...
// where X,Y is the probe pixel, painted in the probe colour (distinct per
// picture, so a test or a screenshot tells the pictures apart), and the
// recipe with its arguments draws the rest (see artwork_recipes.h). Blank
// lines and lines starting with '#' are skipped; an argument with spaces is
// quoted. Pure text parsing, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace artgen {

struct picture_entry {
  std::string name;
  int width = 0;
  int height = 0;
  std::string format;  // "png" or "jpeg"
  bool alpha = false;
  int probe_x = 0;
  int probe_y = 0;
  std::uint32_t probe_rgb = 0;  // 0xRRGGBB
  std::string recipe;
  std::vector<std::string> arguments;
  int line = 0;
};

// The entries of a manifest; false with a message naming the line on the
// first malformed one (bad size or format, probe outside the picture,
// repeated name or probe colour).
bool parse_manifest(const std::string& text, std::vector<picture_entry>& entries, std::string& error);

// "#RRGGBB" or "#AARRGGBB" as 0xAARRGGBB (alpha 0xFF when not given).
bool parse_colour(const std::string& text, std::uint32_t& argb);

}  // namespace artgen
