// The effect floor of the installed plug-in in vst2host's window at 1:1: the
// two-pin test effect (its module and archive added to the install) alone
// in a patch restored from a chunk the test wrote, double-clicked with the
// pointer. Its magnify area is the floor section's size around the panel's
// middle, so the view comes to show the floor unscaled, the panel centred,
// as a picture composed from the committed artwork and the archive.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "plugin/core/foundation/ResourceArchive.h"
#include "tests/plugin/editor/installed_editor_road.h"
#include "tests/plugin/editor/page_road_support.h"
#include "tests/plugin/patch/record_builder.h"
#include "tests/support/reference_picture.h"

namespace yelt::test {
namespace {

namespace fs = std::filesystem;

// The floor's place in the full layout, and the two-pin effect's panel
// colour (its archive's TwoBack).
const juce::Rectangle<int> kOneToOneFloor(35, 455, 878, 212);
constexpr std::uint32_t kTwoBack = 0x5e8c31;

// A state chunk of the stored format: no bank, stereo input, full output
// level, program 0, edited; then a patch record of the two-pin effect alone,
// wired to nothing, its values 0 (its LED off).
std::vector<std::uint8_t> twoPinChunk() {
  std::vector<std::uint8_t> chunk(376, 0);
  const auto put = [&](std::size_t at, std::uint32_t value) {
    for (int b = 0; b < 4; ++b) chunk[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(value >> (8 * b));
  };
  put(260, 2);
  put(264, 0x3f800000);  // 1.0f
  put(372, 1);
  recordtest::Graph graph;
  graph.rows.assign(2, {0, 0, 0, 0, 0, 0});
  graph.items.push_back(recordtest::effect("TestTwoInTwoOut"));
  const recordtest::Bytes record =
      recordtest::record("Two pins", 0, recordtest::blankAssignBlock(), recordtest::graphBlock(graph));
  chunk.insert(chunk.end(), record.begin(), record.end());
  return chunk;
}

// The floor at 1:1 on the view (1130 - 359, 203 - 11 - 46, 878, 212) of
// the 2634 x 636 floor whose one panel lies at (1130, 203): the background
// tile from the floor's corner, each copy one pixel wider and higher as the
// floor draws it, the panel's background and its LED (off) from the
// archive, centred, and with the pointer inside LEFT, RIGHT, PLUS and MINUS.
// `panelOnly` masks all but the panel and a one-pixel ring around it.
ReferencePicture oneToOneFloor(bool panelOnly) {
  const juce::Rectangle<int> view(1130 - 359, 203 - 11 - 46, 878, 212);
  ReferencePicture expected(878, 212);
  const juce::Image tile = pageroad::artwork("floor_back.jpg");
  for (int row = 0; row * 343 < view.getBottom(); ++row)
    for (int column = 0; column * 2333 < view.getRight(); ++column)
      expected.drawScaled(tile, tile.getBounds(), {column * 2333 - view.getX(), row * 343 - view.getY(), 2334, 344});
  const juce::String archive = juce::File(YELT_TEST_INSTALL_FOLDER).getChildFile("resources/TestTwoInTwoOut.yrc").getFullPathName();
  const juce::Point<int> panel((878 - 160) / 2, 106 - 60);
  expected.draw(loadResourceImage(archive + "/resource/TwoBack.png"), panel.x, panel.y);
  expected.draw(loadResourceImage(archive + "/resource/TwoLed00.png"), panel.x + 70, panel.y + 10);
  expected.draw(pageroad::artwork("floor_left.png"), 8, 212 - 31);
  expected.draw(pageroad::artwork("floor_right.png"), 40, 212 - 31);
  expected.draw(pageroad::artwork("floor_plus.png"), 878 - 78, 0);
  expected.draw(pageroad::artwork("floor_minus.png"), 878 - 45, 0);
  if (panelOnly) {
    expected.mask({0, 0, 878, panel.y - 1});
    expected.mask({0, panel.y + 121, 878, 212});
    expected.mask({0, 0, panel.x - 1, 212});
    expected.mask({panel.x + 161, 0, 878, 212});
  }
  return expected;
}

class FloorOneToOneRoad : public InstalledEditorRoad {};

TEST_F(FloorOneToOneRoad, ADoubleClickShowsTheTwoPinPanelAtOneToOneAsItsArchiveDrawsIt) {
  const fs::path resources = fs::path(plugin()).parent_path() / "resources";
  for (const char* file : {"TestTwoInTwoOut.so", "TestTwoInTwoOut.yrc"})
    fs::copy_file(fs::path(YELT_TEST_INSTALL_FOLDER) / "resources" / file, resources / file,
                  fs::copy_options::overwrite_existing);
  {
    const std::vector<std::uint8_t> chunk = twoPinChunk();
    std::ofstream(path("two.bin"), std::ios::binary).write(reinterpret_cast<const char*>(chunk.data()),
                                                          static_cast<std::streamsize>(chunk.size()));
  }
  piped_program host({VST2HOST_PATH, plugin(), path("in.wav"), path("out.wav"), "--editor", "--load-chunk", path("two.bin")});
  ASSERT_TRUE(host.started());
  const auto opened = host.wait_for_line("editor window 0x", std::chrono::seconds(60));
  ASSERT_TRUE(opened) << host.output();
  const unsigned long window = window_id_in(*opened).value_or(0);
  ASSERT_NE(window, 0u);

  // The whole floor in the section (a third of its size): the panel's
  // body at a third of (1130 + 62, 203 - 11 + 90), between its jacks' hit
  // areas and below its LED.
  ASSERT_TRUE(settled(window, [](const rgb_image& s) { return pageroad::pixelsNear(s, kTwoBack, kOneToOneFloor) > 1500; }))
      << "the two-pin panel on the floor";
  window_driver::move_pointer_in(window, kOneToOneFloor.getX() + (1130 + 62) / 3, kOneToOneFloor.getY() + (203 - 11 + 90) / 3);
  window_driver::double_click();

  // Waited for by the panel itself, unscaled in the middle; then the whole
  // section.
  const ReferencePicture panel = oneToOneFloor(true);
  std::optional<rgb_image> shot;
  ASSERT_TRUE(settled(window, [&](const rgb_image& s) {
    shot = s;
    return static_cast<bool>(matchesReference(pageroad::partOf(s, kOneToOneFloor), panel, 8, 1.0, "one-to-one-panel"));
  })) << "the panel at 1:1";
  EXPECT_TRUE(matchesReference(pageroad::partOf(*shot, kOneToOneFloor), oneToOneFloor(false), 8, 0.99, "one-to-one-floor"));

  host.send_line("quit");
  EXPECT_TRUE(host.wait_for_line("editor closed"));
  EXPECT_EQ(host.wait_for_exit(), 0) << host.output();
}

}  // namespace
}  // namespace yelt::test
