// The patch page of the plug-in as installed on a machine, in vst2host's
// window, worked from outside with the pointer and the keyboard while the
// host plays: the page against a picture composed from the committed
// artwork, a patch dragged onto another reorders the bank file, NEW makes
// "00000000.qvb", a double-click, a typed name and Enter rename that bank's
// file, a click on a patch selects it, and the saved chunk names the bank
// and program the user left selected. STORE AS opens its dialog as the
// artwork draws it. EXPORT and IMPORT take paths typed into the file
// browser: a patch and a bank go out to files and come back.
#include <cstring>

#include "tests/plugin/editor/page_road_support.h"
#include "tests/support/reference_picture.h"

namespace yelt::test {
namespace {

using namespace pageroad;
namespace driver = window_driver;

// The patch page's place in the full layout, and its tables' rows.
constexpr int kPageX = 20, kPageY = 43;
constexpr int kRow = 16;
// A record's name: 24 bytes at 56 of its header.
constexpr std::size_t kNameAt = 56;

// A bank file's records: after the size word, each 92 header bytes and the
// body length its header gives at 48.
std::vector<Bytes> records(const Bytes& bank) {
  std::vector<Bytes> out;
  std::size_t at = 4;
  while (at + 92 <= bank.size() && out.size() < 128) {
    const std::size_t length = 92 + u32(bank, at + 48);
    if (at + length > bank.size()) break;
    out.emplace_back(bank.begin() + static_cast<std::ptrdiff_t>(at), bank.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  return out;
}

// The page as the window shows it: its background and the eleven buttons,
// the tables' cells (glyphs) masked.
ReferencePicture composedPatchPage() {
  struct Button {
    const char* picture;
    int x, y;
  };
  const Button buttons[] = {{"patch_folder", 255, 16},    {"patch_bank_new", 60, 154}, {"patch_bank_delete", 122, 154},
                            {"patch_bank_import", 184, 154}, {"patch_bank_export", 246, 154}, {"patch_import", 80, 348},
                            {"patch_export", 155, 348},    {"patch_store", 230, 348},   {"patch_new", 80, 371},
                            {"patch_delete", 155, 371},    {"patch_store_as", 230, 371}};
  ReferencePicture expected(325, 402);
  expected.draw(artwork("patch_back.png"), 0, 0);
  for (const Button& button : buttons) expected.draw(artwork(std::string(button.picture) + ".png"), button.x, button.y);
  expected.mask({50, 41, 244, 107});
  expected.mask({50, 191, 244, 147});
  return expected;
}

// The file box (600 x 400, in the middle of the editor's window): its
// light grey title strip.
bool fileBoxShown(const rgb_image& s) { return pixelsNear(s, 0xd3d3d3, {172, 136, 600, 40}) > 15000; }

// The patch cell shows selected: its background orange rather than black.
bool patchSelected(const rgb_image& s, int column, int row) {
  return near(s.at(kPageX + 50 + 122 * column + 1, kPageY + 191 + row * kRow + 1), {255, 155, 0});
}

// The window places of a bank row and a patch cell.
std::array<int, 2> bankCell(int row) { return {kPageX + 50 + 100, kPageY + 41 + row * kRow + kRow / 2}; }
std::array<int, 2> patchCell(int column, int row) {
  return {kPageX + 50 + 122 * column + 60, kPageY + 191 + row * kRow + kRow / 2};
}

class PatchRoad : public InstalledEditor {
 protected:
  // STORE AS clicked: the "Storing Patches" window, its screenshot and the
  // top of its content (below the title bar), where the background's probe
  // pixel (2, 2) shows; a window of 0 when none came up.
  struct StoreAsDialog {
    unsigned long window = 0;
    rgb_image shot;
    int top = -1;
  };
  StoreAsDialog openStoreAs() {
    StoreAsDialog dialog;
    clickAt(kPageX + 230 + 36, kPageY + 371 + 10);
    dialog.window = driver::find_window("^Storing Patches$", 10);
    if (dialog.window == 0) return dialog;
    const bool shown = within(std::chrono::seconds(10), [&] {
      const auto shot = driver::screenshot(dialog.window);
      if (!shot) return false;
      dialog.shot = *shot;
      for (int y = 0; shot->width >= 309 && y + 400 <= shot->height + 2 && dialog.top < 0; ++y)
        if (shot->at(2, y) == std::array<std::uint8_t, 3>{0xd0, 0x3a, 0x1b}) dialog.top = y - 2;
      return dialog.top >= 0 && dialog.top + 400 <= shot->height;
    });
    if (!shown) dialog.top = -1;
    return dialog;
  }
  void clickIn(const StoreAsDialog& dialog, int x, int y) {
    driver::move_pointer_in(dialog.window, x, dialog.top + y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    driver::click();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
};

TEST_F(PatchRoad, TheUserReordersCreatesRenamesAndPicksPatchesAndBanks) {
  const auto folder = bankFolder();
  ASSERT_TRUE(folder) << "no Factory.qvb outside the install folder";
  const Bytes factory = readFile(*folder / "Factory.qvb");
  const std::vector<Bytes> before = records(factory);
  ASSERT_EQ(before.size(), 128u);

  // The PATCH tab shows the page: its background's probe pixel, then the
  // whole page against the artwork.
  clickAt(35 + 225 + 22, 2 + 15 + 8);
  const auto shot = shotWhen([](const rgb_image& s) {
    return s.at(kPageX + 2, kPageY + 2) == std::array<std::uint8_t, 3>{0xd0, 0x1a, 0x2b};
  });
  ASSERT_TRUE(shot) << "the patch page's background";
  EXPECT_TRUE(matchesReference(partOf(*shot, {kPageX, kPageY, 325, 402}), composedPatchPage()));

  // Patch 3 dragged onto patch 10 (column 1, row 2): the bank file's
  // record 3 moves to slot 10, records 4 to 10 move up one.
  const auto from = patchCell(0, 3), onto = patchCell(1, 2);
  clickAt(from[0], from[1]);
  driver::drag_in(window, from, onto, 12);
  ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return readFile(*folder / "Factory.qvb") != factory; }))
      << "the bank file after the move";
  const std::vector<Bytes> after = records(readFile(*folder / "Factory.qvb"));
  ASSERT_EQ(after.size(), 128u);
  EXPECT_EQ(after[10], before[3]);
  for (int slot = 3; slot < 10; ++slot) EXPECT_EQ(after[static_cast<std::size_t>(slot)], before[static_cast<std::size_t>(slot + 1)]) << slot;
  for (int slot : {0, 1, 2, 11, 127}) EXPECT_EQ(after[static_cast<std::size_t>(slot)], before[static_cast<std::size_t>(slot)]) << slot;

  // NEW makes the bank "00000000", listed after Factory.
  clickAt(kPageX + 60 + 28, kPageY + 154 + 10);
  EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return fs::exists(*folder / "00000000.qvb"); })) << "NEW's bank file";

  // A click selects it, a double-click opens its name: typed and entered,
  // the bank's file takes the name.
  const auto second = bankCell(1);
  clickAt(second[0], second[1]);
  driver::move_pointer_in(window, second[0], second[1]);
  driver::double_click();
  // Editing, the cell (row 1, column 0) floats in a window of its own,
  // named after it, with its editor open.
  ASSERT_NE(driver::find_window("^1_0$", 20), 0u) << "the bank's name open for editing";
  driver::key("ctrl+a");
  driver::key("S t a g e");
  driver::key("Return");
  EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return fs::exists(*folder / "Stage.qvb"); })) << "the renamed bank";
  EXPECT_FALSE(fs::exists(*folder / "00000000.qvb"));

  // A click on patch 5 selects it in that bank.
  // The host may read "quit" before the editor took the click: the
  // selection is seen first.
  const auto fifth = patchCell(0, 5);
  clickAt(fifth[0], fifth[1]);
  ASSERT_TRUE(shotWhen([&](const rgb_image& s) { return patchSelected(s, 0, 5); })) << "patch 5 selected";

  quit();

  // The chunk's header: the bank file's path (260 bytes), then at 268 the program.
  const Bytes chunk = readFile(path("chunk.bin"));
  ASSERT_GE(chunk.size(), 272u);
  const std::string bank(reinterpret_cast<const char*>(chunk.data()), strnlen(reinterpret_cast<const char*>(chunk.data()), 260));
  EXPECT_EQ(fs::path(bank).filename(), "Stage.qvb") << bank;
  EXPECT_EQ(u32(chunk, 268), 5u);
}

// STORE AS opens "Storing Patches": below its title bar, its background
// and STORE as the artwork has them, the tables (glyphs) masked. STORE
// closes it.
TEST_F(PatchRoad, StoreAsShowsItsDialog) {
  clickAt(35 + 225 + 22, 2 + 15 + 8);
  const StoreAsDialog dialogShown = openStoreAs();
  ASSERT_NE(dialogShown.window, 0u) << host->output();
  ASSERT_GE(dialogShown.top, 0) << "the dialog's background";
  const unsigned long dialog = dialogShown.window;
  const int top = dialogShown.top;
  const rgb_image* shot = &dialogShown.shot;
  ReferencePicture expected(309, 400);
  expected.draw(artwork("storeas_back.png"), 0, 0);
  expected.draw(artwork("storeas_store.png"), 201, 343);
  expected.mask({35, 38, 242, 106});
  expected.mask({35, 188, 242, 147});
  EXPECT_TRUE(matchesReference(partOf(*shot, {0, top, 309, 400}), expected));

  clickIn(dialogShown, 201 + 40, 343 + 15);
  EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return !driver::viewable(dialog); })) << "STORE closes it";
  quit();
}

// STORE AS into the bank NEW has just made: the program picked in Factory
// lands in the chosen slot of the new bank's file, and Factory's file is
// left as it was.
TEST_F(PatchRoad, StoreAsStoresIntoABankJustMade) {
  const auto folder = bankFolder();
  ASSERT_TRUE(folder) << "no Factory.qvb outside the install folder";
  clickAt(35 + 225 + 22, 2 + 15 + 8);
  clickAt(kPageX + 60 + 28, kPageY + 154 + 10);
  ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return fs::exists(*folder / "00000000.qvb"); })) << "NEW's bank file";
  // Back in Factory, its "Octave amp" is the edited patch.
  const auto factoryRow = bankCell(0), fourth = patchCell(0, 4);
  clickAt(factoryRow[0], factoryRow[1]);
  clickAt(fourth[0], fourth[1]);
  const Bytes factory = readFile(*folder / "Factory.qvb");
  const Bytes blank = readFile(*folder / "00000000.qvb");

  // In the dialog: the new bank, its patch 7 (column 0, row 7), STORE. The
  // dialog lists the banks by name, "00000000" first, where the instance
  // lists it after Factory.
  const StoreAsDialog dialog = openStoreAs();
  ASSERT_NE(dialog.window, 0u) << host->output();
  ASSERT_GE(dialog.top, 0) << "the dialog's background";
  clickIn(dialog, 35 + 100, 38 + kRow / 2);
  clickIn(dialog, 35 + 60, 188 + 7 * kRow + kRow / 2);
  clickIn(dialog, 201 + 40, 343 + 15);
  ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return readFile(*folder / "00000000.qvb") != blank; }))
      << "the new bank's file after STORE";
  const std::vector<Bytes> stored = records(readFile(*folder / "00000000.qvb"));
  const std::vector<Bytes> empty = records(blank);
  ASSERT_EQ(stored.size(), 128u);
  ASSERT_EQ(empty.size(), 128u);
  for (std::size_t slot = 0; slot < 128; ++slot) {
    if (slot == 7) continue;
    EXPECT_EQ(stored[slot], empty[slot]) << slot;
  }
  EXPECT_NE(stored[7], empty[7]);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored[7].data()) + kNameAt, 10), "Octave amp");
  EXPECT_EQ(readFile(*folder / "Factory.qvb"), factory);
  quit();
}

// The file browser driven from the keyboard: the name box has the keyboard
// when the box comes up, a typed path and Enter show its folder, a second
// Enter answers. An exported patch file holds the record of its slot, and
// imported into another slot gives that slot the same record; an exported
// bank is the bank file's bytes, and imported it becomes a bank of its own.
TEST_F(PatchRoad, PatchesAndBanksGoOutToFilesAndComeBack) {
  const auto folder = bankFolder();
  ASSERT_TRUE(folder) << "no Factory.qvb outside the install folder";
  const fs::path patchFile = path("Switch.qvp"), bankCopy = path("Copy.qvb");
  // Keys go to the box once it shows: its name box takes the keyboard
  // before the box first paints. The next box is looked for once this one
  // closed.
  const auto answer = [&](const fs::path& file) {
    ASSERT_TRUE(settled(window, fileBoxShown)) << "the file box";
    driver::key("ctrl+a");
    driver::type(file.string());
    driver::key("Return");
    driver::key("Return");
    ASSERT_TRUE(settled(window, [](const rgb_image& s) { return !fileBoxShown(s); })) << "the file box closed";
  };
  clickAt(35 + 225 + 22, 2 + 15 + 8);

  // Patch 3 out.
  const auto third = patchCell(0, 3);
  clickAt(third[0], third[1]);
  clickAt(kPageX + 155 + 36, kPageY + 348 + 10);
  answer(patchFile);
  ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return fs::exists(patchFile); })) << host->output();
  const std::vector<Bytes> before = records(readFile(*folder / "Factory.qvb"));
  ASSERT_EQ(before.size(), 128u);
  EXPECT_EQ(readFile(patchFile), before[3]);
  EXPECT_NE(before[12], before[3]);

  // Into patch 12 (column 1, row 4).
  const auto twelfth = patchCell(1, 4);
  clickAt(twelfth[0], twelfth[1]);
  clickAt(kPageX + 80 + 36, kPageY + 348 + 10);
  answer(patchFile);
  ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return records(readFile(*folder / "Factory.qvb")) != before; }))
      << "the bank file after the import";
  const std::vector<Bytes> after = records(readFile(*folder / "Factory.qvb"));
  ASSERT_EQ(after.size(), 128u);
  EXPECT_EQ(after[12], before[3]);
  for (int slot = 0; slot < 128; ++slot) {
    if (slot == 12) continue;
    EXPECT_EQ(after[static_cast<std::size_t>(slot)], before[static_cast<std::size_t>(slot)]) << slot;
  }

  // The bank out, then in again beside it.
  clickAt(kPageX + 246 + 28, kPageY + 154 + 10);
  answer(bankCopy);
  ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return fs::exists(bankCopy); }));
  const Bytes bank = readFile(*folder / "Factory.qvb");
  EXPECT_EQ(readFile(bankCopy), bank);
  EXPECT_EQ(records(readFile(bankCopy)), after);
  clickAt(kPageX + 184 + 28, kPageY + 154 + 10);
  answer(bankCopy);
  EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return readFile(*folder / "Copy.qvb") == bank; }))
      << "the imported bank's file";
  quit();
}

}  // namespace
}  // namespace yelt::test
