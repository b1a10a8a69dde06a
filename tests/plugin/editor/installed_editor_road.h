#pragma once
// The plug-in as installed on a fresh machine, played a plucked A2 (110 Hz,
// peaking at -12 dBFS, one second) in a loop by vst2host --editor while a
// test works its editor with the pointer: the fixture and what its checks
// share (pictures of the editor's artwork manifest, screenshots, loop levels).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "common/wav_file.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/manifest_probe.h"
#include "tests/support/piped_program.h"
#include "tests/support/window_driver.h"
#include "tools/artgen/artwork_manifest.h"

namespace yelt::test {

// Once the host said its editor window opened: the pointer moved off it (a
// hover changes what it shows), the window mapped where the window manager
// placed it and the editor's first paint on it (the full layout's
// background). A click before that lands where the window is not yet, or
// on a screen the editor has not drawn. False when neither came in time.
inline bool editorShown(unsigned long window) {
  window_driver::move_pointer(1590, 1190);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!window_driver::viewable(window)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const artgen::picture_entry background = manifestPicture(YELT_EDITOR_ARTWORK_MANIFEST, "layout_all.jpg");
  while (std::chrono::steady_clock::now() < deadline) {
    const auto shot = window_driver::screenshot(window);
    if (shot && showsProbe(*shot, background)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The entry of a picture of the editor's manifest (probe pixel and colour).
artgen::picture_entry picture(const std::string& name);

bool near(std::array<std::uint8_t, 3> got, std::array<int, 3> want, int within = 8);
// The colour 0xRRGGBB as near's `want`.
std::array<int, 3> rgbOf(std::uint32_t rgb);

// The level of the left channel over whole loops of the input from `from`
// up to `to` (frames), in dB re full scale: a looped input gives every such
// span the same level whatever its phase.
double loopLevel(const common::WavAudio& audio, std::int64_t from, std::int64_t to, int loop);

// Where the host is in its output (its "frame" command): what it played
// before this call lies before the frame answered, whatever the clock says
// (a loaded host's playback lags the clock, then catches up). -1 when the
// host did not answer.
std::int64_t outputFrame(piped_program& host);
// Asks until the host's output passed `frame` (a minute at most); the
// frame reached, or -1.
std::int64_t outputPassed(piped_program& host, std::int64_t frame);

// A pale tooltip window (at least 20 pixels of its colour) on the screen
// below and to the right of the point of the window, within ten seconds:
// the tip shows once the editor took the pointer's move.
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
