// The plug-in's editor as a Linux host shows it: vst2host --editor loads the
// built plug-in (no machine prepared: it passes sound through and still has
// its editor), the splash comes up first in a window of its own with its
// picture, then the editor opens in the host's window at the full layout's
// size and paints its background there; "quit" closes it and the chunk is
// saved.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/piped_program.h"
#include "tests/support/window_driver.h"
#include "tests/support/x_display.h"
#include "tools/artgen/artwork_manifest.h"

namespace yelt::test {
namespace {

namespace fs = std::filesystem;

// The probe pixel and colour of a picture of the editor's manifest.
artgen::picture_entry picture(const std::string& name) {
  std::ifstream file(YELT_EDITOR_ARTWORK_MANIFEST);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<artgen::picture_entry> entries;
  std::string error;
  EXPECT_TRUE(artgen::parse_manifest(text, entries, error)) << error;
  for (const auto& entry : entries)
    if (entry.name == name) return entry;
  ADD_FAILURE() << name << " is not in the manifest";
  return {};
}

// The screenshot shows the picture's probe colour at the probe, give or
// take the JPEG's rounding.
bool showsProbe(const rgb_image& shot, const artgen::picture_entry& entry) {
  if (entry.probe_x >= shot.width || entry.probe_y >= shot.height) return false;
  const auto got = shot.at(entry.probe_x, entry.probe_y);
  for (int c = 0; c < 3; ++c) {
    const int want = static_cast<int>(entry.probe_rgb >> (16 - 8 * c) & 0xFF);
    if (std::abs(got[static_cast<std::size_t>(c)] - want) > 8) return false;
  }
  return true;
}

// Screenshots of the window until one shows the picture's probe, while the
// window lasts (at most 20 tries): the first paint follows the mapping.
bool windowShows(unsigned long window, const artgen::picture_entry& entry, int width, int height) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const auto shot = window_driver::screenshot(window);
    if (!shot) return false;
    EXPECT_EQ(shot->width, width);
    EXPECT_EQ(shot->height, height);
    if (showsProbe(*shot, entry)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(EditorRoad, TheHostShowsTheSplashThenTheEditorInItsWindowAndSavesTheChunkAfterClosing) {
  ASSERT_TRUE(displayForWindows());
  const fs::path dir = fs::temp_directory_path() / ("editor-road-" + std::to_string(getpid()));
  fs::create_directories(dir / "home");
  piped_program host({VST2HOST_PATH, YELT_PLUGIN_PATH, "--editor", "--save-chunk", (dir / "chunk.bin").string()},
                     {"HOME=" + (dir / "home").string(), "YELT_MACHINE_ROOT=" + (dir / "no-machine").string()});
  ASSERT_TRUE(host.started());

  const unsigned long splash = window_driver::find_window("^QOV$");
  ASSERT_NE(splash, 0u) << host.output();
  EXPECT_TRUE(windowShows(splash, picture("splash.jpg"), 446, 281)) << "the splash's picture while it is up";

  const auto opened = host.wait_for_line("editor window 0x");
  ASSERT_TRUE(opened) << host.output();
  const auto window = window_id_in(*opened);
  ASSERT_TRUE(window);
  EXPECT_NE(opened->find(" 944x672"), std::string::npos) << *opened;
  EXPECT_FALSE(window_driver::viewable(splash)) << "closed once the editor was built";
  const auto geometry = window_driver::geometry(*window);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->width, 944);
  EXPECT_EQ(geometry->height, 672);
  // The editor paints on the host's idle calls.
  EXPECT_TRUE(windowShows(*window, picture("layout_all.jpg"), 944, 672)) << "the full layout's background";

  host.send_line("quit");
  EXPECT_TRUE(host.wait_for_line("editor closed"));
  EXPECT_EQ(host.wait_for_exit(), 0) << host.output();
  EXPECT_GT(fs::file_size(dir / "chunk.bin"), 0u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace yelt::test
