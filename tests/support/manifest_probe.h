// A picture's probe as an artwork manifest lists it, and whether a
// screenshot shows it there: the road tests see which picture a window
// shows without comparing whole images.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/window_driver.h"
#include "tools/artgen/artwork_manifest.h"

namespace yelt::test {

// The probe pixel and colour of a picture of that manifest.
inline artgen::picture_entry manifestPicture(const std::string& manifest, const std::string& name) {
  std::ifstream file(manifest);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<artgen::picture_entry> entries;
  std::string error;
  EXPECT_TRUE(artgen::parse_manifest(text, entries, error)) << error;
  for (const auto& entry : entries)
    if (entry.name == name) return entry;
  ADD_FAILURE() << name << " is not in the manifest";
  return {};
}

// The screenshot shows the picture's probe colour where the picture's
// probe lands when the picture is drawn at (x, y), give or take the JPEG's
// rounding.
inline bool showsProbe(const rgb_image& shot, const artgen::picture_entry& entry, int x = 0, int y = 0) {
  const int px = x + entry.probe_x, py = y + entry.probe_y;
  if (px < 0 || py < 0 || px >= shot.width || py >= shot.height) return false;
  const auto got = shot.at(px, py);
  for (int c = 0; c < 3; ++c) {
    const int want = static_cast<int>(entry.probe_rgb >> (16 - 8 * c) & 0xFF);
    if (std::abs(got[static_cast<std::size_t>(c)] - want) > 8) return false;
  }
  return true;
}

}  // namespace yelt::test
