#pragma once
// The plug-in as installed on a fresh machine, played a plucked A2 (110 Hz,
// peaking at -12 dBFS, one second) in a loop by vst2host --editor while a
// test works its editor with the pointer: the fixture and what its checks
// share (pictures of the editor's artwork manifest, screenshots, loop levels).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "common/wav_file.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/window_driver.h"
#include "tools/artgen/artwork_manifest.h"

namespace yelt::test {

// The entry of a picture of the editor's manifest (probe pixel and colour).
artgen::picture_entry picture(const std::string& name);

bool near(std::array<std::uint8_t, 3> got, std::array<int, 3> want, int within = 8);
// The colour 0xRRGGBB as near's `want`.
std::array<int, 3> rgbOf(std::uint32_t rgb);

// The level of the left channel over whole loops of the input from `from`
// up to `to` (frames), in dB re full scale: a looped input gives every such
// span the same level whatever its phase.
double loopLevel(const common::WavAudio& audio, std::int64_t from, std::int64_t to, int loop);

// A pale tooltip window (at least 20 pixels of its colour) on the screen
// below and to the right of the point of the window.
bool tooltipShownBeside(unsigned long window, int x, int y);

// Screenshots of a 944-wide window, empty when none could be taken.
rgb_image editorShot(unsigned long window);
// Screenshots until one holds (at most 50, 100 ms apart).
bool settled(unsigned long window, const std::function<bool(const rgb_image&)>& holds);

class InstalledEditorRoad : public MachineTest {
protected:
  static constexpr int kRate = 44100;
  static constexpr int kLoop = kRate;  // the input is one second long

  void SetUp() override;

  std::string path(const char* name) const { return (machine_.home() / name).string(); }
  std::string plugin() const;

  static common::WavAudio read(const std::string& file);
};

}  // namespace yelt::test
