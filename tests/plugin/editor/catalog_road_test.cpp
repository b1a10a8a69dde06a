// The catalog of the plug-in as installed on a machine, in vst2host's
// window: a double-click on the index page's thumbnail of the octave
// divider, and three wheel steps after three back, show the effects page as
// a picture composed from the committed artwork and the type's thumbnail;
// the octave divider dragged from it onto the floor joins the edited patch,
// and STORE on the patch page writes it into its slot. The amplifier and
// the cabinet dropped onto their sections load them; a sideways drag turns
// one page, the first tab jumps to the index page, and a flip is shot on
// its way.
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

// The index page (a thumbnail page of category 0): its underlay, the edge
// strip, the first item of each of pages 1 to 3 as many times as that page
// has items, and its overlay; the texts (title, names, page number) and
// the page buttons masked. Three columns of 85 pixels from x 50, each
// picture scaled to 75 pixels wide at the cell's middle; the second row
// starts below the first row's tallest picture (68) and its names (16),
// with half the item margin (5) between.
ReferencePicture composedIndexPage() {
  struct Placed {
    int width, height;  // the archive's thumbnail
    std::uint32_t rgb;
    int x, y, boxHeight;
  };
  const Placed placed[] = {{50, 30, 0x5a7a9a, 60, 50, 51}, {50, 30, 0x5a7a9a, 145, 50, 51}, {50, 40, 0x7a5a9a, 230, 50, 68},
                           {50, 40, 0x7a5a9a, 60, 139, 68}, {60, 40, 0x865694, 145, 139, 56}};
  ReferencePicture expected(kShown.getWidth(), kShown.getHeight());
  expected.draw(artwork("catalog_thumb_underlay_0.png"), 0, 0);
  expected.draw(artwork("catalog_edge.png"), 0, 0);
  for (const Placed& p : placed)
    expected.drawScaled(packedThumbnail(p.width, p.height, juce::Colour(0xff000000 | p.rgb)), {0, 0, p.width, p.height},
                        {p.x, p.y, 75, p.boxHeight});
  expected.draw(artwork("catalog_thumb_overlay_0.png"), 0, 0);
  expected.mask({50, 0, 300, 44});
  expected.mask({50, 118, 260, 16});
  expected.mask({50, 207, 260, 16});
  expected.mask({140, 362, 60, 26});
  expected.mask({230, 350, 66, 36});
  return expected;
}
bool indexShown(const rgb_image& s) {
  return static_cast<bool>(matchesReference(partOf(s, kShown.translated(kCatalogX, kCatalogY)), composedIndexPage()));
}

// A normal page whose first item's thumbnail is this one (the archive's
// size and colour): the part inside that thumbnail as the page draws it,
// over the underlay and under the overlay.
struct Thumb {
  int width, height;
  std::uint32_t rgb;
};
constexpr Thumb kAmpThumb{50, 30, 0x5a7a9a}, kCabiThumb{50, 40, 0x7a5a9a};
bool firstThumbnailIs(const rgb_image& s, Thumb thumb) {
  const juce::Rectangle<int> inside(62, 74, 40, 20);
  ReferencePicture expected(inside.getWidth(), inside.getHeight());
  for (const char* picture : {"catalog_underlay.png", "catalog_edge.png"}) expected.draw(artwork(picture), -inside.getX(), -inside.getY());
  expected.draw(packedThumbnail(thumb.width, thumb.height, juce::Colour(0xff000000 | thumb.rgb)), 60 - inside.getX(), 72 - inside.getY());
  expected.draw(artwork("catalog_overlay.png"), -inside.getX(), -inside.getY());
  return static_cast<bool>(matchesReference(partOf(s, inside.translated(kCatalogX, kCatalogY)), expected));
}

// A page button drawn over the page's underlay, edge strip and overlay
// (next at x 266, previous at 234): buttons show only once a flip has
// ended, while the flip's last frames already show the new page and a drag,
// a click or a wheel step the other way would still be refused.
struct PageButton {
  int x;
  const char* picture;
};
constexpr PageButton kNext{266, "catalog_page_up.png"}, kPrevious{234, "catalog_page_down.png"};
bool pageButtonShown(const rgb_image& s, PageButton shown, const char* underlay = "catalog_underlay.png",
                     const char* overlay = "catalog_overlay.png") {
  const juce::Rectangle<int> button(shown.x, 353, 26, 30);
  ReferencePicture expected(button.getWidth(), button.getHeight());
  for (const char* picture : {underlay, "catalog_edge.png", overlay}) expected.draw(artwork(picture), -button.getX(), -button.getY());
  const juce::Image face = artwork(shown.picture);
  expected.drawScaled(face, face.getBounds(), {0, 0, 27, 31});
  return static_cast<bool>(matchesReference(partOf(s, button.translated(kCatalogX, kCatalogY)), expected));
}
bool nextPageButtonShown(const rgb_image& s) { return pageButtonShown(s, kNext); }
// The index page, its flip ended.
bool indexSettled(const rgb_image& s) {
  return indexShown(s) && pageButtonShown(s, kNext, "catalog_thumb_underlay_0.png", "catalog_thumb_overlay_0.png");
}
// A normal page of that first thumbnail, its flip ended.
bool pageSettledOn(const rgb_image& s, Thumb thumb) { return firstThumbnailIs(s, thumb) && nextPageButtonShown(s); }

class CatalogRoad : public InstalledEditor {};

TEST_F(CatalogRoad, TheWheelLeafsToTheEffectsAndOneIsDraggedOntoTheFloor) {
  const auto folder = bankFolder();
  ASSERT_TRUE(folder);
  clickAt(35 + 17 + 22, 2 + 15 + 8);  // the CATALOG tab
  ASSERT_TRUE(shotWhen(indexShown)) << "the index page";

  const ReferencePicture expected = composedEffectsPage();
  const auto effectsShown = [&](const rgb_image& s) {
    return static_cast<bool>(matchesReference(partOf(s, kShown.translated(kCatalogX, kCatalogY)), expected));
  };
  // The last page shows no next-page button.
  const auto effectsSettled = [&](const rgb_image& s) { return effectsShown(s) && pageButtonShown(s, kPrevious); };

  // The index page's fifth thumbnail (the octave divider's), double-clicked,
  // flips to its page.
  driver::move_pointer_in(window, kCatalogX + 182, kCatalogY + 167);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  driver::double_click();
  ASSERT_TRUE(shotWhen(effectsSettled)) << "the effects page after the thumbnail's double-click";

  // Three wheel steps down over the page leave it, three up come back:
  // effects, cabinets, amplifiers, index, and again.
  driver::move_pointer_in(window, kCatalogX + 160, kCatalogY + 300);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int button : {5, 4}) {
    for (int step = 0; step < 3; ++step) {
      driver::click(button);  // 4 is up: deltaY > 0, the next page
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    // The flip back ends before the wheel turns the other way: a flip
    // takes steps in its own direction only.
    if (button == 5) {
      ASSERT_TRUE(shotWhen(indexSettled)) << "the index page after three wheel steps down";
    }
  }
  const auto shot = shotWhen(effectsSettled);
  ASSERT_TRUE(shot) << "the effects page after three wheel steps up";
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

// The amplifier's thumbnail dragged from its page onto the amplifier
// section of the blank patch loads its combination (the panels of TestAmp
// and TestCabi show); with the cabinet taken to the floor's trash can, the
// cabinet's thumbnail dropped onto the cabinet section brings it back, and
// the saved patch holds all three parts.
TEST_F(CatalogRoad, AmplifierAndCabinetAreDroppedOntoTheirSections) {
  constexpr std::uint32_t kAmpPanel = 0xaa3300, kCabiPanel = 0x081052;
  const juce::Rectangle<int> ampSection(355, 51, 554, 208), cabinetSection(372, 278, 383, 161);
  const auto cabinetPanel = [&](const rgb_image& s) { return pixelsNear(s, kCabiPanel, cabinetSection); };
  const auto thumbnailShown = [](Thumb thumb) { return [thumb](const rgb_image& s) { return pageSettledOn(s, thumb); }; };
  const auto wheel = [&](int button) {
    driver::move_pointer_in(window, kCatalogX + 160, kCatalogY + 300);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    driver::click(button);  // 4 the next page, 5 the one before
  };
  clickAt(35 + 17 + 22, 2 + 15 + 8);  // the CATALOG tab
  wheel(4);
  ASSERT_TRUE(shotWhen(thumbnailShown(kAmpThumb))) << "the amplifiers page";
  driver::drag_in(window, {kCatalogX + 85, kCatalogY + 87}, {ampSection.getCentreX(), ampSection.getCentreY()}, 15);
  EXPECT_TRUE(shotWhen([&](const rgb_image& s) { return pixelsNear(s, kAmpPanel, ampSection) > 1000 && cabinetPanel(s) > 1000; }))
      << "the combination's amplifier and cabinet panels";

  driver::drag_in(window, {380, 285}, {885, 645}, 40);
  ASSERT_TRUE(shotWhen([&](const rgb_image& s) { return cabinetPanel(s) == 0; })) << "the cabinet in the trash can";
  wheel(4);
  ASSERT_TRUE(shotWhen(thumbnailShown(kCabiThumb))) << "the cabinets page";
  driver::drag_in(window, {kCatalogX + 85, kCatalogY + 92}, {cabinetSection.getCentreX(), cabinetSection.getCentreY()}, 15);
  EXPECT_TRUE(shotWhen([&](const rgb_image& s) { return cabinetPanel(s) > 1000; })) << "the cabinet's panel again";
  quit();

  const Bytes chunk = readFile(path("chunk.bin"));
  ASSERT_GT(chunk.size(), 376u);
  for (const char* type : {"TestAmp", "TestCabi", "TestMic"}) EXPECT_GE(occurrences(chunk, 376, type), 1u) << type;
}

// The index page as composed from the artwork and the archives'
// thumbnails; a drag sideways over the page, off its items, turns one page
// (left the next, right the one before); the first category tab jumps back
// to the index page.
TEST_F(CatalogRoad, ASidewaysDragTurnsOnePageAndATabJumps) {
  clickAt(35 + 17 + 22, 2 + 15 + 8);  // the CATALOG tab
  ASSERT_TRUE(shotWhen(indexShown)) << "the index page";
  const std::array<int, 2> from{kCatalogX + 200, kCatalogY + 330}, left{kCatalogX + 140, kCatalogY + 330};
  driver::drag_in(window, from, left, 12);
  // Each flip ends before the next drag: during a flip the page takes none.
  ASSERT_TRUE(shotWhen([](const rgb_image& s) { return pageSettledOn(s, kAmpThumb); })) << "one page on";
  driver::drag_in(window, from, left, 12);
  ASSERT_TRUE(shotWhen([](const rgb_image& s) { return pageSettledOn(s, kCabiThumb); })) << "one page more";
  driver::drag_in(window, left, from, 12);
  ASSERT_TRUE(shotWhen([](const rgb_image& s) { return pageSettledOn(s, kAmpThumb); })) << "one page back";

  clickAt(kCatalogX + 300 + 9, kCatalogY + 7 + 21);
  EXPECT_TRUE(shotWhen(indexShown)) << "the first tab's page";
  quit();
}

// One wheel step from the index page, shot as fast as the screen can be
// read until the amplifiers page shows with its flip ended: the series
// (kept as flip-<n>.png in the test's output folder) passes through
// pictures that are neither page, the flip's frames, and ends on the
// amplifiers page.
TEST_F(CatalogRoad, AFlipShowsItsFramesOnTheWayToTheNextPage) {
  clickAt(35 + 17 + 22, 2 + 15 + 8);  // the CATALOG tab
  ASSERT_TRUE(shotWhen(indexShown)) << "the index page";
  driver::move_pointer_in(window, kCatalogX + 160, kCatalogY + 300);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<rgb_image> series;
  driver::click(4);
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < end;)
    if (auto shot = driver::screenshot(window)) {
      series.push_back(*shot);
      if (pageSettledOn(*shot, kAmpThumb)) break;
    }
  ASSERT_FALSE(series.empty());
  int frames = 0;
  const juce::File folder = testOutputFolder();
  for (std::size_t i = 0; i < series.size(); ++i) {
    const juce::Image page = partOf(series[i], kShown.translated(kCatalogX, kCatalogY));
    juce::FileOutputStream out(folder.getChildFile("flip-" + juce::String(static_cast<int>(i)) + ".png"));
    out.setPosition(0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream(page, out);
    if (!indexShown(series[i]) && !firstThumbnailIs(series[i], kAmpThumb)) ++frames;
  }
  EXPECT_GT(frames, 0) << "of " << series.size() << " shots";
  EXPECT_TRUE(firstThumbnailIs(series.back(), kAmpThumb)) << "the amplifiers page at the end";
  quit();
}

}  // namespace
}  // namespace yelt::test
