// vst2host --editor under the test's display, with the test plug-in's
// editor: the host's window at the editor's size, the editor opened into it
// and idled, the plug-in's size request followed, the input looping in real
// time meanwhile, and the editor closed before the chunk is saved, whether
// "quit" or SIGTERM ends the run. A control change asked for on standard
// input reaches the plug-in at the frame the host answers. A plug-in
// without an editor fails the run.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/wav_file.h"
#include "tests/support/child_process.h"
#include "tests/support/piped_program.h"
#include "tests/support/window_driver.h"
#include "tests/support/x_display.h"

// After gtest: Xlib defines None.
#include <X11/Xlib.h>

namespace yelt::test {
namespace {

namespace fs = std::filesystem;

// A sanitized host on a loaded two-core machine takes many seconds to
// start, answer or end.
constexpr std::chrono::seconds kLimit{60};

class Vst2HostEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(displayForWindows());
    dir = fs::temp_directory_path() / ("vst2host-editor-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    common::WavAudio input;
    input.sampleRate = 48000;
    input.channels.assign(2, std::vector<double>(1000, 0.5));
    std::string error;
    ASSERT_TRUE(common::writeWavFile(dir / "in.wav", input, error)) << error;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::unique_ptr<piped_program> start(std::vector<std::string> more, std::vector<std::string> environment = {}) {
    std::vector<std::string> arguments = {VST2HOST_PATH, YELT_VST2_TEST_PLUGIN};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return std::make_unique<piped_program>(arguments, environment);
  }
  std::string chunk() const {
    std::ifstream file(dir / "state.bin");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  std::string path(const char* name) const { return (dir / name).string(); }

  // Waits for the window, checks it follows the editor's size and its
  // request, and answers the window's id.
  unsigned long checkWindow(piped_program& host) {
    const auto opened = host.wait_for_line("editor window 0x", kLimit);
    EXPECT_TRUE(opened) << host.output();
    if (!opened) return 0;
    const auto window = window_id_in(*opened);
    EXPECT_TRUE(window) << *opened;
    if (!window) return 0;
    EXPECT_NE(opened->find(" 200x100"), std::string::npos) << *opened;
    // The fifth idle call asks for 320 x 180. The host asks the X server as
    // it prints the line; the window manager makes the change when it gets
    // to it, which on a loaded machine may take a while.
    EXPECT_TRUE(host.wait_for_line("320x180", kLimit)) << host.output();
    std::optional<window_geometry> geometry;
    EXPECT_TRUE(eventually(
        [&] {
          geometry = window_driver::geometry(*window);
          return geometry && geometry->width == 320 && geometry->height == 180;
        },
        std::chrono::seconds(30)))
        << (geometry ? std::to_string(geometry->width) + "x" + std::to_string(geometry->height) : "no geometry");
    const auto shot = window_driver::screenshot(*window);
    EXPECT_TRUE(shot);
    if (shot) {
      EXPECT_EQ(shot->width, 320);
      EXPECT_EQ(shot->height, 180);
    }
    return *window;
  }

  fs::path dir;
};

TEST_F(Vst2HostEditor, QuitClosesTheEditorThenSavesTheChunkAndThePlayedOutput) {
  auto host = start({path("in.wav"), path("out.wav"), "--editor", "--save-chunk", path("state.bin"), "--param",
                     "0=0.25", "--block", "64"});
  ASSERT_TRUE(host->started());
  EXPECT_TRUE(host->wait_for_line("playing the input in a loop in real time", kLimit)) << host->output();
  const unsigned long window = checkWindow(*host);
  ASSERT_NE(window, 0u);
  // Playback runs meanwhile: asked until it played 0.3 s more. "frame"
  // says where in the output the host is, in whole blocks, never going back.
  const auto outputFrame = [&] {
    host->send_line("frame");
    const auto line = host->wait_for_line("output frame ", kLimit);
    EXPECT_TRUE(line) << host->output();
    return line ? std::stoull(line->substr(line->find("output frame ") + 13)) : 0ull;
  };
  const unsigned long long early = outputFrame();
  unsigned long long later = early;
  EXPECT_TRUE(eventually(
      [&] {
        const unsigned long long now = outputFrame();
        EXPECT_GE(now, later) << "never going back";
        EXPECT_EQ(now % 64, 0u);
        later = now;
        return later >= early + 48000u * 3 / 10;
      },
      std::chrono::seconds(30)))
      << "from " << early << " to " << later;
  host->send_line("status");
  EXPECT_TRUE(host->wait_for_line("unknown command 'status'", kLimit));
  host->send_line("quit");
  EXPECT_TRUE(host->wait_for_line("editor closed", kLimit)) << host->output();
  ASSERT_EQ(host->wait_for_exit(kLimit), 0) << host->output();

  char expected[64];
  std::snprintf(expected, sizeof expected, "editor window=0x%lx", window);
  const std::string state = chunk();
  EXPECT_NE(state.find(expected), std::string::npos) << state;
  EXPECT_NE(state.find("size_answer=1 closed=1"), std::string::npos) << state;
  EXPECT_NE(state.find("rate=48000 block=64"), std::string::npos) << state;

  common::WavAudio output;
  std::string error;
  ASSERT_TRUE(common::readWavFile(dir / "out.wav", output, error)) << error;
  ASSERT_EQ(output.channels.size(), 2u);
  // The 1000-frame input looped over at least 0.3 s of output, the frames
  // reported before quit among them.
  EXPECT_GT(output.frameCount(), 48000u * 3 / 10);
  EXPECT_GE(output.frameCount(), later);
  EXPECT_EQ(output.frameCount() % 64, 0u);
  for (double sample : output.channels[1]) ASSERT_DOUBLE_EQ(sample, 0.125);
}

// "cc 7 0" silences the test plug-in from the frame the host answers, at a
// block's start; the output before it keeps the gain set at the start.
TEST_F(Vst2HostEditor, AControlChangeAskedForReachesThePlugInAtTheAnsweredFrame) {
  auto host = start({path("in.wav"), path("out.wav"), "--editor", "--param", "0=0.25", "--block", "64"});
  ASSERT_TRUE(host->started());
  ASSERT_TRUE(host->wait_for_line("editor window 0x", kLimit)) << host->output();
  for (const char* malformed : {"cc 7", "cc 7 128", "cc 128 0", "cc 7 0 1", "cc x 0"}) {
    host->send_line(malformed);
    EXPECT_TRUE(host->wait_for_line("usage: cc CC VALUE", kLimit)) << malformed << "\n" << host->output();
  }
  host->send_line("cc 7 0");
  const auto placed = host->wait_for_line("control change at frame ", kLimit);
  ASSERT_TRUE(placed) << host->output();
  const std::size_t frame = std::stoull(placed->substr(placed->find("control change at frame ") + 24));
  EXPECT_EQ(frame % 64, 0u);
  // Played on until well past it.
  EXPECT_TRUE(eventually(
      [&] {
        host->send_line("frame");
        const auto line = host->wait_for_line("output frame ", kLimit);
        return line && std::stoull(line->substr(line->find("output frame ") + 13)) >= frame + 4800;
      },
      std::chrono::seconds(30)))
      << host->output();
  host->send_line("quit");
  ASSERT_EQ(host->wait_for_exit(kLimit), 0) << host->output();

  common::WavAudio output;
  std::string error;
  ASSERT_TRUE(common::readWavFile(dir / "out.wav", output, error)) << error;
  ASSERT_EQ(output.channels.size(), 2u);
  ASSERT_GE(output.frameCount(), frame + 4800);
  for (const auto& channel : output.channels)
    for (std::size_t i = 0; i < output.frameCount(); ++i)
      ASSERT_DOUBLE_EQ(channel[i], i < frame ? 0.125 : 0.0) << "frame " << i << " of the change at " << frame;
}

TEST_F(Vst2HostEditor, SigtermEndsTheRoadTheSameWay) {
  auto host = start({"--editor", "--save-chunk", path("state.bin")});
  ASSERT_TRUE(host->started());
  ASSERT_NE(checkWindow(*host), 0u);
  for (const char* command : {"frame", "cc 7 0"}) {
    host->send_line(command);
    EXPECT_TRUE(host->wait_for_line("no playback", kLimit)) << command << "\n" << host->output();
  }
  host->signal(SIGTERM);
  ASSERT_EQ(host->wait_for_exit(kLimit), 0) << host->output();
  EXPECT_NE(chunk().find("closed=1"), std::string::npos) << chunk();
  EXPECT_EQ(host->output().find("playing"), std::string::npos) << "no input, no playback";
}

TEST_F(Vst2HostEditor, APlugInWithoutEditorFailsTheRun) {
  auto host = start({"--editor", "--save-chunk", path("state.bin")}, {"VST2_TEST_PLUGIN_NO_EDITOR=1"});
  ASSERT_TRUE(host->started());
  EXPECT_EQ(host->wait_for_exit(kLimit), 1);
  EXPECT_NE(host->output().find("the plug-in has no editor"), std::string::npos) << host->output();
  EXPECT_FALSE(fs::exists(dir / "state.bin"));
}

TEST(WindowDriver, ReadsPpmAndRefusesMalformedImages) {
  const std::string header = "P6\n# made by a test\n2 1\n255\n";
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  for (std::uint8_t b : {1, 2, 3, 250, 251, 252}) bytes.push_back(b);
  const auto image = window_driver::parse_ppm(bytes);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 2);
  EXPECT_EQ(image->height, 1);
  EXPECT_EQ(image->at(1, 0), (std::array<std::uint8_t, 3>{250, 251, 252}));
  for (const std::string bad : {"P5\n2 1\n255\n123456", "P6\n2 1\n65535\n123456", "P6\n2 1\n255\n12345",
                                "P6\n0 1\n255\n", "P6\n99999 1\n255\n"})
    EXPECT_FALSE(window_driver::parse_ppm(std::vector<std::uint8_t>(bad.begin(), bad.end()))) << bad;
  EXPECT_EQ(window_id_in("editor window 0x1a00003 944x672"), 0x1a00003ul);
  EXPECT_FALSE(window_id_in("editor closed"));
}

// A window that closed between two screenshots (a splash) fails the next
// one at once: ImageMagick's import, given a window that is gone, would wait
// for a click on another and hold the pointer for ever.
TEST(WindowDriver, AScreenshotOfAWindowThatIsGoneFailsAtOnce) {
  ASSERT_TRUE(displayForWindows());
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 32, 0, 0, 0);
  XMapWindow(display, window);
  XSync(display, False);
  XDestroyWindow(display, window);
  XSync(display, False);
  std::optional<rgb_image> shot;
  EXPECT_NONFATAL_FAILURE(shot = window_driver::screenshot(window), "is gone");
  EXPECT_FALSE(shot);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace yelt::test
