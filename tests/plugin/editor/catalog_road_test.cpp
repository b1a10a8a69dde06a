// The catalog of the plug-in as installed on a machine, in vst2host's
// window: three wheel steps leaf from the index to the effects page, which
// shows as a picture composed from the committed artwork and the type's
// thumbnail; the octave divider dragged from it onto the floor joins the
// edited patch, and STORE on the patch page writes it into its slot.
#include <algorithm>
#include <string_view>

#include "tests/plugin/editor/page_road_support.h"
#include "tests/support/reference_picture.h"

namespace yelt::test {
namespace {

using namespace pageroad;
namespace driver = window_driver;

// The catalog's place in the full layout; the part of its page the layout shows.
constexpr int kCatalogX = 20, kCatalogY = 43;
const juce::Rectangle<int> kShown(0, 0, 333, 400);

// A thumbnail as the archive packer draws it: its colour, framed in the
// contrasting one.
juce::Image packedThumbnail(int width, int height, juce::Colour colour) {
  juce::Image image(juce::Image::ARGB, width, height, true);
  juce::Graphics g(image);
  g.fillAll(colour);
  g.setColour(colour.contrasting());
  g.drawRect(image.getBounds());
  return image;
}

// The install image's effects page (its fourth): underlay, edge strip, the
// octave divider's thumbnail at its target's corner 18 pixels up, overlay;
// the texts (title, name, explanation, page number) and the page buttons
// masked.
ReferencePicture composedEffectsPage() {
  ReferencePicture expected(kShown.getWidth(), kShown.getHeight());
  expected.draw(artwork("catalog_underlay.png"), 0, 0);
  expected.draw(artwork("catalog_edge.png"), 0, 0);
  expected.draw(packedThumbnail(60, 40, juce::Colour(0xff865694)), 60, 90 - 18);
  expected.draw(artwork("catalog_overlay.png"), 0, 0);
  expected.mask({50, 0, 300, 44});
  expected.mask({60, 44, 250, 26});
  expected.mask({125, 68, 205, 60});
  expected.mask({140, 362, 60, 26});
  expected.mask({230, 350, 66, 36});
  return expected;
}

// The times a type name occurs in records (from `from`), where names are
// stored in UTF-16 little endian.
std::size_t occurrences(const Bytes& bytes, std::size_t from, std::string_view name) {
  Bytes wide;
  for (char c : name) wide.insert(wide.end(), {static_cast<std::uint8_t>(c), 0});
  std::size_t count = 0;
  for (auto it = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size()));
       (it = std::search(it, bytes.end(), wide.begin(), wide.end())) != bytes.end(); ++it)
    ++count;
  return count;
}

// A bank file's record of that slot (size word, then records of 92 header
// bytes and the body length at 48).
Bytes recordOf(const Bytes& bank, std::uint32_t slot) {
  std::size_t at = 4;
  for (std::uint32_t i = 0; at + 92 <= bank.size(); ++i) {
    const std::size_t length = 92 + u32(bank, at + 48);
    if (i == slot) return Bytes(bank.begin() + static_cast<std::ptrdiff_t>(at), bank.begin() + static_cast<std::ptrdiff_t>(std::min(at + length, bank.size())));
    at += length;
  }
  return {};
}

class CatalogRoad : public InstalledEditor {};

TEST_F(CatalogRoad, TheWheelLeafsToTheEffectsAndOneIsDraggedOntoTheFloor) {
  const auto folder = bankFolder();
  ASSERT_TRUE(folder);
  clickAt(35 + 17 + 22, 2 + 15 + 8);  // the CATALOG tab

  // Three wheel steps up over the page: index, amplifiers, cabinets, effects.
  driver::move_pointer_in(window, kCatalogX + 160, kCatalogY + 250);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int step = 0; step < 3; ++step) {
    driver::click(4);  // up: deltaY > 0, the next page
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  const ReferencePicture expected = composedEffectsPage();
  const auto shot = shotWhen([&](const rgb_image& s) {
    return static_cast<bool>(matchesReference(partOf(s, kShown.translated(kCatalogX, kCatalogY)), expected));
  });
  ASSERT_TRUE(shot) << "the effects page after three wheel steps";
  EXPECT_TRUE(matchesReference(partOf(*shot, kShown.translated(kCatalogX, kCatalogY)), expected));

  // The octave divider's thumbnail dragged onto the middle of the floor.
  const Bytes factory = readFile(*folder / "Factory.qvb");
  driver::drag_in(window, {kCatalogX + 90, kCatalogY + 92}, {35 + 439, 455 + 106}, 15);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(readFile(*folder / "Factory.qvb"), factory) << "an edit stores nothing by itself";

  // STORE on the patch page writes the edited patch into its slot: one
  // record of the bank changes, and holds one octave divider more.
  clickAt(35 + 225 + 22, 2 + 15 + 8);
  clickAt(20 + 230 + 36, 43 + 348 + 10);
  ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return readFile(*folder / "Factory.qvb") != factory; }))
      << "the bank file after STORE";
  const Bytes written = readFile(*folder / "Factory.qvb");
  std::vector<std::uint32_t> changed;
  for (std::uint32_t slot = 0; slot < 128; ++slot)
    if (recordOf(written, slot) != recordOf(factory, slot)) changed.push_back(slot);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(occurrences(recordOf(written, changed[0]), 0, "Octave"),
            occurrences(recordOf(factory, changed[0]), 0, "Octave") + 1);
  quit();

  // The saved chunk: that program, no longer edited, the same octave dividers.
  const Bytes chunk = readFile(path("chunk.bin"));
  ASSERT_GT(chunk.size(), 376u);
  EXPECT_EQ(u32(chunk, 268), changed[0]);
  EXPECT_EQ(u32(chunk, 372), 0u) << "stored, the patch is no longer edited";
  EXPECT_EQ(occurrences(chunk, 376, "Octave"), occurrences(recordOf(written, changed[0]), 0, "Octave"));
}

}  // namespace
}  // namespace yelt::test
