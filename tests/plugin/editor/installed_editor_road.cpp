/*
 * Implements the fixture and the helpers the installed-editor suites share: entries of the
 * editor's artwork manifest, colour closeness, loop levels of a recorded output, the host's output
 * position through its "frame" command, and screenshot polls for a tooltip or a settled editor.
 * SetUp installs the whole package on the fresh machine and writes in.wav, so each test drives the
 * host and reads files only after it. Every screen poll sleeps between shots because each
 * screenshot holds the X server.
 */
#include "tests/plugin/editor/installed_editor_road.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "common/test_signals.h"
#include "tests/support/installed_package.h"
#include "tests/support/manifest_probe.h"
#include "tests/support/x_display.h"

// After gtest: Xlib defines None.
#include <X11/Xlib.h>

namespace yelt::test {

artgen::picture_entry picture(const std::string& name) { return manifestPicture(YELT_EDITOR_ARTWORK_MANIFEST, name); }

// Each of the three channels must lie within `within`; the bytes promote to int, so the difference
// cannot wrap. For example, got {240, 236, 187} and want {238, 238, 187} with within 2 gives true.
bool near(std::array<std::uint8_t, 3> got, std::array<int, 3> want, int within) {
  for (std::size_t c = 0; c < 3; ++c)
    if (std::abs(got[c] - want[c]) > within) return false;
  return true;
}

std::array<int, 3> rgbOf(std::uint32_t rgb) {
  // For example, 0xEEEEBB gives {238, 238, 187}.
  return {static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF), static_cast<int>(rgb & 0xFF)};
}

double loopLevel(const common::WavAudio& audio, std::int64_t from, std::int64_t to, int loop) {
  const auto& samples = audio.channels.at(0);
  to = std::min<std::int64_t>(to, static_cast<std::int64_t>(samples.size()));
  // Only whole loops count. From 0 to 100000 with a 44100-frame loop gives 2 loops, so 88200
  // samples are summed and the 11800 left over are dropped, which keeps the level independent of
  // where the span starts.
  const std::int64_t loops = (to - from) / loop;
  EXPECT_GE(loops, 1) << "no whole loop between frames " << from << " and " << to;
  // -1000 dB is the answer when there is no whole loop or the start is negative; the EXPECT above
  // has already recorded the failure.
  if (loops < 1 || from < 0) return -1000;
  double sum = 0;
  for (std::int64_t i = from; i < from + loops * loop; ++i) sum += samples[static_cast<std::size_t>(i)] * samples[static_cast<std::size_t>(i)];
  // The mean square is expressed in dB; the 1e-30 keeps log10 finite on silence, which gives -300
  // dB.
  return 10 * std::log10(sum / static_cast<double>(loops * loop) + 1e-30);
}

std::int64_t outputFrame(piped_program& host) {
  host.send_line("frame");
  const auto line = host.wait_for_line("output frame ");
  EXPECT_TRUE(line) << host.output();
  if (!line) return -1;
  // 13 is the length of "output frame ", so the number after that text is parsed; std::stoll
  // throws if no digits follow.
  return std::stoll(line->substr(line->find("output frame ") + 13));
}

std::int64_t outputPassed(piped_program& host, std::int64_t frame) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    const std::int64_t now = outputFrame(host);
    // Returns at the first answer at or past `frame`, or passes -1 straight through once the host
    // stops answering.
    if (now < 0 || now >= frame) return now;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the host's output stayed at frame " << now << ", short of " << frame;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool tooltipShownBeside(unsigned long window, int x, int y) {
  // The tip is a window of its own: it is looked for on the screen. A
  // screenshot a quarter of a second: each holds the X server, and the host
  // with it.
  const auto geometry = window_driver::geometry(window);
  if (!geometry) return false;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const unsigned long root = DefaultRootWindow(display);
  // Only the root window's id is kept, so the screenshots below cover the whole screen.
  XCloseDisplay(display);
  // The point is relative to the window; adding the window's origin gives screen coordinates.
  const int px = geometry->x + x, py = geometry->y + y;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    const auto screen = window_driver::screenshot(root);
    int pale = 0;
    // Scans a 32 by 24 area, from 8 to 39 pixels right of the point and 16 to 39 below it. Each
    // pixel within 2 of the tip colour adds 1 to `pale`.
    for (int sy = py + 16; screen && sy < py + 40 && sy < screen->height; ++sy)
      for (int sx = px + 8; sx < px + 40 && sx < screen->width; ++sx) pale += near(screen->at(sx, sy), {238, 238, 187}, 2);
    if (pale >= 20) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

rgb_image editorShot(unsigned long window) {
  auto image = window_driver::screenshot(window);
  // A shot of any other width counts as no shot; 944 is the full layout's width.
  return image && image->width == 944 ? *image : rgb_image{};
}

bool settled(unsigned long window, const std::function<bool(const rgb_image&)>& holds) {
  // At most 50 tries, 100 ms apart, so about five seconds plus the time the shots take.
  for (int i = 0; i < 50; ++i) {
    const rgb_image image = editorShot(window);
    if (image.width && holds(image)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

void InstalledEditorRoad::SetUp() {
  ASSERT_TRUE(displayForWindows());
  std::string said;
  ASSERT_TRUE(install_whole_package(machine_.root(), said)) << said;
  common::WavAudio pluck;
  pluck.sampleRate = kRate;
  std::vector<double> tone = common::pluckedTone(110.0, kRate, 1.0);
  double peak = 0;
  for (double v : tone) peak = std::max(peak, std::abs(v));
  // Scales the peak to 0.25, which is -12 dBFS; a peak of 0.8 gives a factor of 0.3125.
  for (double& v : tone) v *= 0.25 / peak;
  pluck.channels.assign(2, tone);
  std::string error;
  ASSERT_TRUE(common::writeWavFile(path("in.wav"), pluck, error)) << error;
}

std::string InstalledEditorRoad::plugin() const { return installed_plugin(machine_.root()).string(); }

common::WavAudio InstalledEditorRoad::read(const std::string& file) {
  common::WavAudio audio;
  std::string error;
  EXPECT_TRUE(common::readWavFile(file, audio, error)) << error;
  return audio;
}

}  // namespace yelt::test
