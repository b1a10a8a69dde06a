// The installed plug-in's editor in vst2host's window for the pages' end-to-
// end suites: the installed editor road's machine, the host started with the
// editor, and small readers of what the run left (files, the window's
// pictures). Test thread only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <juce_graphics/juce_graphics.h>

#include "tests/plugin/editor/installed_editor_road.h"
#include "tests/support/installed_package.h"
#include "tests/support/piped_program.h"
#include "tests/support/window_driver.h"
#include "tests/support/x_display.h"

namespace yelt::test::pageroad {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::uint32_t u32(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Polls until `holds` (every 100 ms), at most `limit`.
inline bool within(std::chrono::milliseconds limit, const std::function<bool()>& holds) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return holds();
}

// A committed picture of the editor's artwork.
inline juce::Image artwork(const std::string& name) {
  return juce::ImageFileFormat::loadFrom(juce::File(YELT_EDITOR_ARTWORK_DIR "/" + name));
}

// The part of a screenshot at `area`, as an image to compare.
inline juce::Image partOf(const rgb_image& shot, juce::Rectangle<int> area) {
  juce::Image part(juce::Image::RGB, area.getWidth(), area.getHeight(), false);
  for (int y = 0; y < area.getHeight(); ++y)
    for (int x = 0; x < area.getWidth(); ++x) {
      const auto p = shot.at(area.getX() + x, area.getY() + y);
      part.setPixelAt(x, y, juce::Colour(p[0], p[1], p[2]));
    }
  return part;
}

// The pixels of the screenshot within `area` near the colour 0xRRGGBB.
inline int pixelsNear(const rgb_image& shot, std::uint32_t rgb, juce::Rectangle<int> area) {
  int count = 0;
  for (int y = std::max(0, area.getY()); y < std::min(shot.height, area.getBottom()); ++y)
    for (int x = std::max(0, area.getX()); x < std::min(shot.width, area.getRight()); ++x)
      count += near(shot.at(x, y), rgbOf(rgb)) ? 1 : 0;
  return count;
}

class InstalledEditor : public InstalledEditorRoad {
 protected:
  void SetUp() override {
    InstalledEditorRoad::SetUp();
    if (HasFatalFailure()) return;
    host = std::make_unique<piped_program>(std::vector<std::string>{
        VST2HOST_PATH, plugin(), path("in.wav"), path("out.wav"), "--editor", "--save-chunk", path("chunk.bin")});
    ASSERT_TRUE(host->started());
    const auto opened = host->wait_for_line("editor window 0x", std::chrono::seconds(60));
    ASSERT_TRUE(opened) << host->output();
    window = window_id_in(*opened).value_or(0);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(editorShown(window)) << host->output();
  }

  // The folder the plug-in keeps its banks in: where Factory.qvb lies
  // outside the install folder.
  std::optional<fs::path> bankFolder() const {
    for (const fs::path& top : {machine_.home(), machine_.root()}) {
      std::error_code error;
      for (fs::recursive_directory_iterator it(top, error), end; !error && it != end; it.increment(error))
        if (it->path().filename() == "Factory.qvb" && it->path().string().find("program files") == std::string::npos)
          return it->path().parent_path();
    }
    return std::nullopt;
  }

  void clickAt(int x, int y) {
    window_driver::move_pointer_in(window, x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    window_driver::click();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }

  // The first screenshot for which `holds` (as settled looks).
  std::optional<rgb_image> shotWhen(const std::function<bool(const rgb_image&)>& holds) {
    std::optional<rgb_image> shot;
    const bool seen = settled(window, [&](const rgb_image& s) {
      shot = s;
      return holds(s);
    });
    return seen ? shot : std::nullopt;
  }

  // Ends the host as a user does; the chunk is saved after the editor closed.
  void quit() {
    host->send_line("quit");
    EXPECT_TRUE(host->wait_for_line("editor closed"));
    ASSERT_EQ(host->wait_for_exit(), 0) << host->output();
  }

  std::unique_ptr<piped_program> host;
  unsigned long window = 0;
};

}  // namespace yelt::test::pageroad
