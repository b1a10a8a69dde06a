// The plug-in's editor as a Linux host shows it: vst2host --editor loads the
// built plug-in (no machine prepared: it passes sound through and still has
// its editor), the splash comes up first in a window of its own with its
// picture, then the editor opens in the host's window at the full layout's
// size and paints its background there; "quit" closes it and the chunk is
// saved. Then the plug-in as installed on a machine, played a plucked A2
// while a user works its editor with the pointer: what the window shows and
// what the host hears. Screenshots are compared with pictures composed here
// from the committed artwork: the splash's, and each layout's and the tuner
// page's (with the note the host's tuner shows) as an editor built headless
// in this process, put in the same state, composes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "common/test_signals.h"
#include "common/wav_file.h"
#include "plugin/core/graph/TunerLib.h"
#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/Layout.h"
#include "plugin/editor/QOVComponent.h"
#include "plugin/editor/SectionTuner.h"
#include "tests/plugin/editor/installed_editor_road.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/editor_instance.h"
#include "tests/support/installed_package.h"
#include "tests/support/layout_reference.h"
#include "tests/support/manifest_probe.h"
#include "tests/support/piped_program.h"
#include "tests/support/window_driver.h"
#include "tests/support/x_display.h"

namespace yelt::test {
namespace {

namespace fs = std::filesystem;


// Screenshots of the window until one shows the picture's probe, while the
// window lasts (at most 20 tries): the first paint follows the mapping.
std::optional<rgb_image> windowShowing(unsigned long window, const artgen::picture_entry& entry, int width, int height) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const auto shot = window_driver::screenshot(window);
    if (!shot) return std::nullopt;
    EXPECT_EQ(shot->width, width);
    EXPECT_EQ(shot->height, height);
    if (showsProbe(*shot, entry)) return shot;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

bool windowShows(unsigned long window, const artgen::picture_entry& entry, int width, int height) {
  return windowShowing(window, entry, width, height).has_value();
}

juce::Image asImage(const rgb_image& shot) { return rgbImage(shot.width, shot.height, shot.bytes); }

TEST(EditorRoad, TheHostShowsTheSplashThenTheEditorInItsWindowAndSavesTheChunkAfterClosing) {
  ASSERT_TRUE(displayForWindows());
  const fs::path dir = fs::temp_directory_path() / ("editor-road-" + std::to_string(getpid()));
  fs::create_directories(dir / "home");
  piped_program host({VST2HOST_PATH, YELT_PLUGIN_PATH, "--editor", "--save-chunk", (dir / "chunk.bin").string()},
                     {"HOME=" + (dir / "home").string(), "YELT_MACHINE_ROOT=" + (dir / "no-machine").string()});
  ASSERT_TRUE(host.started());

  // A loaded machine takes long to load the plug-in and start its editor.
  const unsigned long splash = window_driver::find_window("^QOV$", 120);
  ASSERT_NE(splash, 0u) << host.output();
  const auto splashShot = windowShowing(splash, picture("splash.jpg"), 446, 281);
  EXPECT_TRUE(splashShot) << "the splash's picture while it is up";
  if (splashShot) {
    // The picture whole, but for the version's line at its lower right.
    ReferencePicture expected(446, 281);
    expected.draw(EditorArtwork::image("splash.jpg"), 0, 0);
    expected.mask({0, 243, 425, 18});
    EXPECT_TRUE(matchesReference(asImage(*splashShot), expected, 8, 0.99, "splash"));
  }

  const auto opened = host.wait_for_line("editor window 0x");
  ASSERT_TRUE(opened) << host.output();
  const auto window = window_id_in(*opened);
  ASSERT_TRUE(window);
  EXPECT_NE(opened->find(" 944x672"), std::string::npos) << *opened;
  EXPECT_FALSE(window_driver::viewable(splash)) << "closed once the editor was built";
  ASSERT_TRUE(editorShown(*window)) << host.output();
  const auto geometry = window_driver::geometry(*window);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->width, 944);
  EXPECT_EQ(geometry->height, 672);
  // The editor paints on the host's idle calls.
  EXPECT_TRUE(windowShows(*window, picture("layout_all.jpg"), 944, 672)) << "the full layout's background";

  host.send_line("quit");
  EXPECT_TRUE(host.wait_for_line("editor closed"));
  EXPECT_EQ(host.wait_for_exit(), 0) << host.output();
  EXPECT_GT(fs::file_size(dir / "chunk.bin"), 0u);
  fs::remove_all(dir);
}


// Places are the full layout's (the signal bar at x 345, the VU section at
// 778, 253).

// Pixels of the row from x0 to x1 lit by a meter's bar (green to red) over
// its dark background.
int litPixels(const rgb_image& shot, int x0, int x1, int y) {
  int lit = 0;
  for (int x = x0; x <= x1; ++x) {
    const auto p = shot.at(x, y);
    if (std::max({p[0], p[1], p[2]}) > 0x60) ++lit;
  }
  return lit;
}

// The output meter's left bar shows: at least two columns lit past the
// background's light probe pixel in column 0 (bars are 2 i wide).
bool outputBarShown(const rgb_image& shot) { return litPixels(shot, 668, 732, 29) >= 2; }

// The VU needle's angle in degrees: the darkest ray from the pivot over the
// meter's light face.
int needleDegrees(const rgb_image& shot) {
  constexpr double kPi = 3.14159265358979323846;
  int darkest = -1, least = 1 << 30;
  for (int degrees = 45; degrees <= 135; ++degrees) {
    int sum = 0;
    for (int r = 40; r <= 55; ++r) {
      const double a = degrees * kPi / 180;
      const auto p = shot.at(850 + static_cast<int>(std::lround(r * std::cos(a))), 367 - static_cast<int>(std::lround(r * std::sin(a))));
      sum += p[0] + p[1] + p[2];
    }
    if (sum < least) least = sum, darkest = degrees;
  }
  return darkest;
}

// The editor built headless here over a scripted controller, put in the
// state the host's editor shows, composes the picture the host's window
// must show. The floor, amp and cabinet sections and the catalog page are
// masked: what they show depends on the installed patch and catalog.
class HeadlessTwin {
public:
  explicit HeadlessTwin(int pickup) {
    controller.answer(InstCommand::getPickupSelect, pickup);
    controller.answer(InstCommand::getTunerLib, [this](int, int, void* data) {
      *static_cast<TunerLib**>(data) = &tunerLib;
      return 0;
    });
    editor = std::make_unique<GuiMain>(editorInstance(processor, controller));
  }

  // The tuner page shown with a pitch, or the catalog page again.
  void showTuner(float hz) {
    editor->showTab(1, true);
    if (auto* tuner = dynamic_cast<SectionTuner*>(editor->getTuner())) tuner->setFreq(hz);
  }
  void showCatalog() { editor->showTab(0, true); }

  // A click on a signal bar button, as the host's editor got it.
  void click(const char* name) {
    for (auto* child : editor->getSignal()->getChildren())
      if (child->getName() == name)
        if (auto* button = dynamic_cast<juce::Button*>(child)) button->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
  }

  ReferencePicture expected() const {
    ReferencePicture picture = composedLayout(*editor);
    QOVComponent* page = editor->getShownPage();
    if (page == editor->getTuner()) page = nullptr;  // composed with its pitch
    for (auto* section : {editor->getAmp(), editor->getCabi(), editor->getFloor(), page})
      if (section && section->getParentComponent() == editor->getCurrentLayout()) picture.mask(section->getBounds());
    return picture;
  }

  // BYPASS or MUTE lit as the host's controller says.
  void showBypassMode(int mode) {
    controller.answer(InstCommand::getBypassMode, mode);
    editor->refreshVu();
  }

private:
  TunerLib tunerLib;
  StubProcessor processor;
  ScriptedController controller;
  std::unique_ptr<GuiMain> editor;
};

// The BYPASS or MUTE button lit: its face red rather than grey.
bool buttonLit(const rgb_image& shot, int x0) {
  long red = 0, green = 0;
  for (int y = 405; y <= 424; ++y)
    for (int x = x0; x < x0 + 56; ++x) red += shot.at(x, y)[0], green += shot.at(x, y)[1];
  return red > green + 40 * 56 * 20;
}

TEST_F(InstalledEditorRoad, TheUserWorksTheEditorWhileTheHostPlays) {
  piped_program host({VST2HOST_PATH, plugin(), path("in.wav"), path("out.wav"), "--editor", "--save-chunk", path("chunk.bin")});
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(host.wait_for_line("playing the input in a loop", std::chrono::seconds(60))) << host.output();
  const auto opened = host.wait_for_line("editor window 0x");
  ASSERT_TRUE(opened) << host.output();
  const unsigned long window = window_id_in(*opened).value_or(0);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(editorShown(window)) << host.output();
  const auto shot = [&] { return editorShot(window); };
  const auto settled = [&](const std::function<bool(const rgb_image&)>& holds) { return yelt::test::settled(window, holds); };

  // The meters follow the signal: the output bar lit, the needle off its
  // left stop (129 degrees).
  EXPECT_TRUE(settled([](const rgb_image& s) { return outputBarShown(s) && needleDegrees(s) < 120; }))
      << "output meter and VU needle while the host plays";
  const rgb_image first = shot();
  ASSERT_NE(first.width, 0);

  // A busy machine fills the CPU bar (27 columns, the mean of three 1 s samples).
  {
    std::atomic<bool> busy{true};
    std::vector<std::thread> spinners;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
      spinners.emplace_back([&] { while (busy.load(std::memory_order_relaxed)) {} });
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    const rgb_image loaded = shot();
    busy = false;
    for (auto& t : spinners) t.join();
    ASSERT_NE(loaded.width, 0);
    EXPECT_GE(litPixels(loaded, 817, 843, 23), 18) << "CPU bar while every core is busy";
  }

  // Three clicks on the pickup selector cycle its three pictures.
  const std::array<std::uint32_t, 3> pickups = {picture("pickup_0.png").probe_rgb, picture("pickup_1.png").probe_rgb,
                                                picture("pickup_2.png").probe_rgb};
  const auto pickupShown = [&](const rgb_image& s) {
    for (int i = 0; i < 3; ++i)
      if (near(s.at(517, 18), rgbOf(pickups[i]))) return i;
    return -1;
  };
  const int firstPickup = pickupShown(first);
  ASSERT_GE(firstPickup, 0);
  HeadlessTwin twin(firstPickup);
  EXPECT_TRUE(matchesReference(asImage(first), twin.expected(), 8, 0.99, "full"));
  for (int click = 1; click <= 3; ++click) {
    window_driver::move_pointer_in(window, 482, 27);
    window_driver::click();
    EXPECT_TRUE(settled([&](const rgb_image& s) { return pickupShown(s) == (firstPickup + click) % 3; })) << click;
  }

  // The tuner tab starts the tuner stage, and its page shows a note image
  // (the stand-in stage counts zero crossings per block: any note).
  std::vector<std::uint32_t> notes;
  for (int n = 0; n < 12; ++n) notes.push_back(picture((n < 10 ? "tuner_note_0" : "tuner_note_1") + std::to_string(n % 10) + ".png").probe_rgb);
  // The note an image shows (0 for A), -1 for none.
  const auto noteOf = [&](const rgb_image& s) {
    const auto at = s.at(20 + 153 + 32, 43 + 121 + 1);
    for (int n = 0; n < 12; ++n)
      if (near(at, rgbOf(notes[std::size_t(n)]))) return n;
    return -1;
  };
  const auto noteShown = [&](const rgb_image& s) { return noteOf(s) >= 0; };
  EXPECT_FALSE(noteShown(first)) << "no tuner page yet";
  window_driver::move_pointer_in(window, 143, 25);
  window_driver::click();
  EXPECT_TRUE(settled(noteShown)) << "a note on the tuner page";
  // The page with a note as the twin, given a pitch of that note (in tune
  // when both arrows are lit, 20 cents off when one is), composes it; the
  // page at 20, 43.
  const auto flatOn = picture("tuner_flat_on.png"), sharpOn = picture("tuner_sharp_on.png");
  const auto flatLit = [&](const rgb_image& s) { return showsProbe(s, flatOn, 20 + 96, 43 + 124); };
  const auto sharpLit = [&](const rgb_image& s) { return showsProbe(s, sharpOn, 20 + 225, 43 + 124); };
  rgb_image tuned;
  const bool lit = settled([&](const rgb_image& s) {
    const bool held = noteShown(s) && (flatLit(s) || sharpLit(s));
    if (held) tuned = s;
    return held;
  });
  EXPECT_TRUE(lit) << "a note with an arrow lit";
  if (lit) {
    const bool flat = flatLit(tuned), sharp = sharpLit(tuned);
    const double cents = 100.0 * noteOf(tuned) + (flat && sharp ? 0.0 : flat ? -20.0 : 20.0);
    twin.showTuner(static_cast<float>(110.0 * std::pow(2.0, cents / 1200.0)));
    // Only the page's drawn middle (lamp arc to the lowest buttons) is
    // compared, so that an arrow or a button counts for more than 1 %.
    const juce::Rectangle<int> middle(20 + 53, 43 + 57, 238, 310);
    ReferencePicture tunerPage = twin.expected();
    juce::RectangleList<int> outside(juce::Rectangle<int>(944, 672));
    outside.subtract(middle);
    for (const auto& part : outside) tunerPage.mask(part);
    EXPECT_TRUE(matchesReference(asImage(tuned), tunerPage, 8, 0.99, "tuner"));
    twin.showCatalog();
  }
  window_driver::move_pointer_in(window, 74, 25);
  window_driver::click();

  // A drag up on the patch-level knob, its value shown beside the pointer
  // (placed as it came over the knob), raises the output level. The spans
  // of output compared are the host's own frames around each action, each
  // holding a whole loop past its margins.
  window_driver::move_pointer_in(window, 758, 30);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(tooltipShownBeside(window, 758, 30)) << "the value tooltip beside the knob";
  const std::int64_t steadyFrom = outputFrame(host);
  const std::int64_t dragFrom = outputPassed(host, steadyFrom + kLoop + kRate / 4);
  window_driver::press();
  for (int y = 28; y >= 10; y -= 2) {
    window_driver::move_pointer_in(window, 758, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  const auto geometry = window_driver::geometry(window);
  ASSERT_TRUE(geometry);
  for (int y = 8; y >= -50; y -= 2) {
    window_driver::move_pointer(geometry->x + 758, geometry->y + y);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  window_driver::release();
  // The editor takes the last moves at its next idle calls: the raised
  // level is read from half a second of output later.
  const std::int64_t dragTo = outputFrame(host);

  // BYPASS lights and the output becomes the input; MUTE then silences it
  // and the output meter falls (the needle stays where it was). Each mode
  // holds in the output from the frame where its button showed lit on.
  const std::int64_t bypassAt = outputPassed(host, dragTo + kRate / 2 + kLoop + kRate / 4);
  window_driver::move_pointer_in(window, 800, 415);
  window_driver::click();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(settled([](const rgb_image& s) { return buttonLit(s, 786); })) << "BYPASS lit";
  const std::int64_t bypassSeen = outputFrame(host);
  const std::int64_t muteAt = outputPassed(host, bypassSeen + kRate / 2 + kLoop + kRate / 4);
  window_driver::move_pointer_in(window, 892, 415);
  window_driver::click();
  EXPECT_TRUE(settled([](const rgb_image& s) { return buttonLit(s, 862) && !buttonLit(s, 786) && !outputBarShown(s); }))
      << "MUTE lit, BYPASS off, the output meter empty";
  twin.showBypassMode(2);
  const std::int64_t mutedFrom = outputFrame(host);
  const std::int64_t mutedTo = outputPassed(host, mutedFrom + kRate / 2 + kRate);

  // The fold buttons walk full, narrow, minimal, full; the host's window
  // follows, and both buttons are off again.
  const struct {
    const char* name;
    int x, y, width, height;
  } folds[] = {{"foldButtonS", 345 + 15, 13, 624, 672}, {"foldButtonV", 24 + 15, 33, 599, 47}, {"foldButtonS", 0 + 15, 13, 944, 672}};
  for (const auto& fold : folds) {
    window_driver::move_pointer_in(window, fold.x, fold.y);
    window_driver::click();
    const std::string size = std::to_string(fold.width) + "x" + std::to_string(fold.height);
    EXPECT_TRUE(host.wait_for_line(" " + size, std::chrono::seconds(10))) << size << "\n" << host.output();
    // The host asked; the window manager gives the window its size on its
    // own time.
    auto now = window_driver::geometry(window);
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         now && (now->width != fold.width || now->height != fold.height) && std::chrono::steady_clock::now() < end;
         now = window_driver::geometry(window))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(now);
    EXPECT_EQ(std::to_string(now->width) + "x" + std::to_string(now->height), size);
    // What the layout shows, once painted at its size (the pointer moved
    // off the window: over a button it would light it).
    twin.click(fold.name);
    window_driver::move_pointer(now->x + now->width + 20, now->y + 10);
    const ReferencePicture expected = twin.expected();
    bool matched = false;
    for (int i = 0; i < 50 && !matched; ++i) {
      const auto image = window_driver::screenshot(window);
      matched = image && matchesReference(asImage(*image), expected);
      if (!matched) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!matched) {
      const auto image = window_driver::screenshot(window);
      ASSERT_TRUE(image);
      EXPECT_TRUE(matchesReference(asImage(*image), expected, 8, 0.99, "layout-" + size));
    }
  }
  EXPECT_TRUE(settled([&](const rgb_image& s) {
    for (int y = 2; y < 44; ++y)
      for (int x = 348; x < 372; ++x)
        if (!near(s.at(x, y), {first.at(x, y)[0], first.at(x, y)[1], first.at(x, y)[2]})) return false;
    return true;
  })) << "both fold buttons off";

  host.send_line("quit");
  EXPECT_TRUE(host.wait_for_line("editor closed"));
  // A loaded machine's run writes minutes of output.
  ASSERT_EQ(host.wait_for_exit(std::chrono::seconds(120)), 0) << host.output();

  // What the host heard: the input itself while bypassed, silence while
  // muted.
  const common::WavAudio out = read(path("out.wav"));
  const common::WavAudio in = read(path("in.wav"));
  EXPECT_GT(loopLevel(out, dragTo + kRate / 2, bypassAt - kRate / 4, kLoop),
            loopLevel(out, steadyFrom, dragFrom - kRate / 4, kLoop) + 1.0)
      << "the drag raised the output level";
  EXPECT_NEAR(loopLevel(out, bypassSeen + kRate / 2, muteAt - kRate / 4, kLoop), loopLevel(in, 0, kLoop, kLoop), 0.5)
      << "bypassed, the output is the input";
  const auto& left = out.channels.at(0);
  double loudest = 0;
  EXPECT_GE(static_cast<std::int64_t>(left.size()), mutedTo) << "the output holds every frame the host reported";
  for (std::int64_t i = mutedFrom + kRate / 2; i < std::min<std::int64_t>(mutedTo, static_cast<std::int64_t>(left.size())); ++i)
    loudest = std::max(loudest, std::abs(left[static_cast<std::size_t>(i)]));
  EXPECT_EQ(loudest, 0.0) << "muted";

  // The saved chunk holds the raised level: the input through the plug-in
  // restored from it comes out louder than through a fresh one.
  piped_program fresh({VST2HOST_PATH, plugin(), path("in.wav"), path("fresh.wav")});
  EXPECT_EQ(fresh.wait_for_exit(std::chrono::seconds(60)), 0) << fresh.output();
  piped_program restored({VST2HOST_PATH, plugin(), path("in.wav"), path("restored.wav"), "--load-chunk", path("chunk.bin")});
  EXPECT_EQ(restored.wait_for_exit(std::chrono::seconds(60)), 0) << restored.output();
  EXPECT_GT(loopLevel(read(path("restored.wav")), 0, kLoop, kLoop), loopLevel(read(path("fresh.wav")), 0, kLoop, kLoop) + 1.0)
      << "the saved patch's level";
}

}  // namespace
}  // namespace yelt::test
