// The patch page of the plug-in as installed on a machine, in vst2host's
// window, worked from outside with the pointer and the keyboard while the
// host plays: the page against a picture composed from the committed
// artwork, a patch dragged onto another reorders the bank file, NEW makes
// "00000000.qvb", a double-click, a typed name and Enter rename that bank's
// file, a click on a patch selects it, and the saved chunk names the bank
// and program the user left selected.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <juce_graphics/juce_graphics.h>

#include "common/test_signals.h"
#include "common/wav_file.h"
#include "tests/support/installed_package.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/piped_program.h"
#include "tests/support/reference_picture.h"
#include "tests/support/window_driver.h"
#include "tests/support/x_display.h"

namespace yelt::test {
namespace {

namespace fs = std::filesystem;
namespace driver = window_driver;
using Bytes = std::vector<std::uint8_t>;

// The patch page's place in the full layout, and its tables' rows.
constexpr int kPageX = 20, kPageY = 43;
constexpr int kRow = 16;

juce::Image artwork(const std::string& name) {
  return juce::ImageFileFormat::loadFrom(juce::File(YELT_EDITOR_ARTWORK_DIR "/" + name));
}

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::uint32_t u32(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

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

bool within(std::chrono::milliseconds limit, const std::function<bool()>& holds) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return holds();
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

juce::Image pageOf(const rgb_image& shot) {
  juce::Image page(juce::Image::RGB, 325, 402, false);
  for (int y = 0; y < 402; ++y)
    for (int x = 0; x < 325; ++x) {
      const auto p = shot.at(kPageX + x, kPageY + y);
      page.setPixelAt(x, y, juce::Colour(p[0], p[1], p[2]));
    }
  return page;
}

class PatchRoad : public MachineTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(displayForWindows());
    std::string said;
    ASSERT_TRUE(install_whole_package(machine_.root(), said)) << said;
    common::WavAudio pluck;
    pluck.sampleRate = 44100;
    pluck.channels.assign(2, common::pluckedTone(110.0, 44100, 1.0));
    for (auto& channel : pluck.channels)
      for (double& v : channel) v *= 0.25;
    std::string error;
    ASSERT_TRUE(common::writeWavFile(path("in.wav"), pluck, error)) << error;
  }
  std::string path(const char* name) const { return (machine_.home() / name).string(); }
  // The folder the plug-in keeps its banks in: where Factory.qvb lies.
  std::optional<fs::path> bankFolder() const {
    for (const fs::path& top : {machine_.home(), machine_.root()}) {
      std::error_code error;
      for (fs::recursive_directory_iterator it(top, error), end; !error && it != end; it.increment(error))
        if (it->path().filename() == "Factory.qvb" && it->path().string().find("program files") == std::string::npos)
          return it->path().parent_path();
    }
    return std::nullopt;
  }
  void clickAt(unsigned long window, int x, int y) {
    driver::move_pointer_in(window, x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    driver::click();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
};

// The window places of a bank row and a patch cell.
std::array<int, 2> bankCell(int row) { return {kPageX + 50 + 100, kPageY + 41 + row * kRow + kRow / 2}; }
std::array<int, 2> patchCell(int column, int row) {
  return {kPageX + 50 + 122 * column + 60, kPageY + 191 + row * kRow + kRow / 2};
}

TEST_F(PatchRoad, TheUserReordersCreatesRenamesAndPicksPatchesAndBanks) {
  piped_program host({VST2HOST_PATH, installed_plugin(machine_.root()).string(), path("in.wav"), path("out.wav"), "--editor",
                      "--save-chunk", path("chunk.bin")});
  ASSERT_TRUE(host.started());
  const auto opened = host.wait_for_line("editor window 0x", std::chrono::seconds(60));
  ASSERT_TRUE(opened) << host.output();
  const unsigned long window = window_id_in(*opened).value_or(0);
  ASSERT_NE(window, 0u);
  const auto folder = bankFolder();
  ASSERT_TRUE(folder) << "no Factory.qvb outside the install folder";
  const Bytes factory = readFile(*folder / "Factory.qvb");
  const std::vector<Bytes> before = records(factory);
  ASSERT_EQ(before.size(), 128u);

  // The PATCH tab shows the page: its background's probe pixel, then the
  // whole page against the artwork.
  clickAt(window, 35 + 225 + 22, 2 + 15 + 8);
  std::optional<rgb_image> shot;
  ASSERT_TRUE(within(std::chrono::seconds(10), [&] {
    shot = driver::screenshot(window);
    return shot && shot->width == 944 && shot->at(kPageX + 2, kPageY + 2) == std::array<std::uint8_t, 3>{0xd0, 0x1a, 0x2b};
  })) << "the patch page's background";
  EXPECT_TRUE(matchesReference(pageOf(*shot), composedPatchPage()));

  // Patch 3 dragged onto patch 10 (column 1, row 2): the bank file's
  // record 3 moves to slot 10, records 4 to 10 move up one.
  const auto from = patchCell(0, 3), onto = patchCell(1, 2);
  clickAt(window, from[0], from[1]);
  driver::drag_in(window, from, onto, 12);
  ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return readFile(*folder / "Factory.qvb") != factory; }))
      << "the bank file after the move";
  const std::vector<Bytes> after = records(readFile(*folder / "Factory.qvb"));
  ASSERT_EQ(after.size(), 128u);
  EXPECT_EQ(after[10], before[3]);
  for (int slot = 3; slot < 10; ++slot) EXPECT_EQ(after[static_cast<std::size_t>(slot)], before[static_cast<std::size_t>(slot + 1)]) << slot;
  for (int slot : {0, 1, 2, 11, 127}) EXPECT_EQ(after[static_cast<std::size_t>(slot)], before[static_cast<std::size_t>(slot)]) << slot;

  // NEW makes the bank "00000000", listed after Factory.
  clickAt(window, kPageX + 60 + 28, kPageY + 154 + 10);
  EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return fs::exists(*folder / "00000000.qvb"); })) << "NEW's bank file";

  // A click selects it, a double-click opens its name: typed and entered,
  // the bank's file takes the name.
  const auto second = bankCell(1);
  clickAt(window, second[0], second[1]);
  driver::move_pointer_in(window, second[0], second[1]);
  driver::click();
  driver::click();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  driver::key("ctrl+a");
  driver::key("S t a g e");
  driver::key("Return");
  EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return fs::exists(*folder / "Stage.qvb"); })) << "the renamed bank";
  EXPECT_FALSE(fs::exists(*folder / "00000000.qvb"));

  // A click on patch 5 selects it in that bank.
  const auto fifth = patchCell(0, 5);
  clickAt(window, fifth[0], fifth[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  host.send_line("quit");
  EXPECT_TRUE(host.wait_for_line("editor closed"));
  ASSERT_EQ(host.wait_for_exit(), 0) << host.output();

  // The chunk's header: the bank file's path (260 bytes), then at 268 the program.
  const Bytes chunk = readFile(path("chunk.bin"));
  ASSERT_GE(chunk.size(), 272u);
  const std::string bank(reinterpret_cast<const char*>(chunk.data()), strnlen(reinterpret_cast<const char*>(chunk.data()), 260));
  EXPECT_EQ(fs::path(bank).filename(), "Stage.qvb") << bank;
  EXPECT_EQ(u32(chunk, 268), 5u);
}

}  // namespace
}  // namespace yelt::test
