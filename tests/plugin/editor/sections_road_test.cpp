// The amplifier, cabinet and floor sections of the installed plug-in's
// editor in vst2host's window, worked with the pointer while factory
// program 4 (Octave before the amplifier model with TestAmp, TestCabi and
// TestMic) plays: what the window shows, what the host hears, and the patch
// in the chunk the host saves at close. Places are the full layout's: the
// amplifier section at (355, 51, 554, 208), the cabinet section at (372,
// 278, 383, 161), the floor at (35, 455, 878, 212) with its trash can at
// (867, 623, 36, 43).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <juce_events/juce_events.h>

#include "plugin/core/graph/DspLoader.h"
#include "plugin/core/graph/TypeLib.h"
#include "plugin/core/patch/Patch.h"
#include "plugin/core/processor/StateChunk.h"
#include "plugin/editor/ColourMatrix.h"
#include "plugin/editor/EditorArtwork.h"
#include "tests/plugin/editor/installed_editor_road.h"
#include "tests/support/layout_reference.h"
#include "tests/support/manifest_probe.h"
#include "tests/support/piped_program.h"
#include "tests/support/reference_picture.h"

namespace yelt::test {
namespace {

namespace fs = std::filesystem;

constexpr int kProgram = 4;
// The test panels' background colours (their archives' manifests).
constexpr std::uint32_t kOctave = 0x43bf77, kAmpMdl = 0xf0586a, kTestAmp = 0xaa3300, kTestCabi = 0x081052, kTestMic = 0x146cc6;

// What a saved chunk's patch holds, read back through the patch code with
// the install's modules: the chain's items (the amplifier model as
// "AmpMdl"), its parts ("amp/cabinet/mic", "-" for none) and the values of
// the amplifier's gain, the microphone's distance and place and Octave's
// direct sound; its wires, "row.output>node.pin" for every connected output
// (row 0 the chain input, node 101 the chain output).
struct SavedPatch {
  std::vector<std::string> chain;
  std::string parts;
  std::string wires;
  float gain = -1, distance = -1, place = -1, direct = -1;
};

SavedPatch readSavedPatch(const fs::path& chunk, const fs::path& resources) {
  SavedPatch saved;
  std::ifstream in(chunk, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(StateChunk::readHeader(bytes.data(), bytes.size())) << chunk;
  if (bytes.size() <= StateChunk::kHeaderSize) return saved;
  const juce::ScopedJuceInitialiser_GUI juce;
  DspLoader loader(resources);
  setProcessDspLoader(&loader);
  loader.waitForScan();
  {
    Patch patch(nullptr);
    patch.setBlockSize(256);
    patch.setSampleRate(44100);
    patch.initPatch();
    EXPECT_TRUE(patch.readPatchRecord(bytes.data() + StateChunk::kHeaderSize, bytes.data() + bytes.size()));
    EXPECT_TRUE(patch.applyPendingRecord(nullptr));
    for (int position = 0;; ++position) {
      if (patch.isAmpModelAt(position)) {
        saved.chain.push_back("AmpMdl");
        continue;
      }
      TypeLib* item = patch.getChainItem(position, 0);
      if (!item) break;
      saved.chain.push_back(item->getTypeName());
      if (item->getTypeName() == "Octave" && item->getEffect()) saved.direct = item->getEffect()->getParameter(3);
      item->release();
    }
    NetList& net = patch.getChain();
    for (int row = 0; row <= net.getCount(); ++row)
      for (int output = 0; output < 2; ++output)
        if (const NetList::Row r = net.getRow(row); r.dstNode[output] != 0)
          saved.wires += (saved.wires.empty() ? "" : " ") + std::to_string(row) + "." + std::to_string(output) + ">" +
                         std::to_string(r.dstNode[output]) + "." + std::to_string(r.dstPin[output]);
    const auto value = [](TypeLib* item, int index) { return item->getEffect() ? item->getEffect()->getParameter(index) : -1.0f; };
    for (int part : {Patch::ampPart, Patch::cabinetPart, Patch::micPart}) {
      TypeLib* item = patch.getAmpModelPart(part);
      saved.parts += saved.parts.empty() ? "" : "/";
      saved.parts += item ? item->getTypeName() : "-";
      if (item && part == Patch::ampPart) saved.gain = value(item, 0);
      if (item && part == Patch::micPart) saved.distance = value(item, 1), saved.place = value(item, 2);
      if (item) item->release();
    }
  }
  setProcessDspLoader(nullptr);
  return saved;
}

// Pixels of the colour (give or take 8) inside the rectangle, and where
// their middle lies.
struct Patchwork {
  int count = 0;
  double x = 0, y = 0;
  int left = 1 << 30, top = 1 << 30;  // the topmost and leftmost of them
};
Patchwork colourIn(const rgb_image& shot, std::uint32_t rgb, int x0, int y0, int width, int height) {
  Patchwork found;
  for (int y = std::max(0, y0); y < std::min(shot.height, y0 + height); ++y)
    for (int x = std::max(0, x0); x < std::min(shot.width, x0 + width); ++x)
      if (near(shot.at(x, y), rgbOf(rgb))) {
        ++found.count, found.x += x, found.y += y;
        found.left = std::min(found.left, x), found.top = std::min(found.top, y);
      }
  if (found.count) found.x /= found.count, found.y /= found.count;
  return found;
}
Patchwork inAmp(const rgb_image& s, std::uint32_t rgb) { return colourIn(s, rgb, 355, 51, 554, 208); }
Patchwork inCabinet(const rgb_image& s, std::uint32_t rgb) { return colourIn(s, rgb, 372, 278, 383, 161); }
Patchwork inFloor(const rgb_image& s, std::uint32_t rgb) { return colourIn(s, rgb, 35, 455, 878, 212); }

// A panel colour as the sections show it while the stored patch is shown.
std::uint32_t greyed(std::uint32_t rgb) {
  juce::Image pixel(juce::Image::RGB, 1, 1, false);
  pixel.setPixelAt(0, 0, juce::Colour(0xff000000 | rgb));
  applyColourMatrix(pixel, 1, 1);
  return pixel.getPixelAt(0, 0).getARGB() & 0xffffffu;
}

// The floor during a drag, composed from the committed artwork: both jack
// bars slid in at its edges, LEFT and RIGHT, PLUS and MINUS over them (the
// pointer is inside) and the trash can at the lower right on top. Compared
// where those pictures decide the pixel: every one of them there opaque or
// clear, at least one opaque; the floor shows through the rest.
ReferencePicture floorDuringADrag() {
  ReferencePicture expected(878, 212);
  const struct {
    const char* name;
    int x, y;
  } shown[] = {{"bar_input.png", 0, 0},     {"bar_output.png", 878 - 25, 0}, {"floor_left.png", 8, 212 - 31},
               {"floor_right.png", 40, 212 - 31}, {"floor_plus.png", 878 - 78, 0}, {"floor_minus.png", 878 - 45, 0},
               {"trash_can.png", 878 - 46, 212 - 44}};
  std::vector<std::uint8_t> opaque(878 * 212, 0), partial(878 * 212, 0);
  for (const auto& picture : shown) {
    const juce::Image image = EditorArtwork::image(picture.name);
    expected.draw(image, picture.x, picture.y);
    for (int y = 0; y < image.getHeight(); ++y)
      for (int x = 0; x < image.getWidth(); ++x) {
        const int fx = picture.x + x, fy = picture.y + y;
        if (fx < 0 || fx >= 878 || fy < 0 || fy >= 212) continue;
        const int alpha = image.getPixelAt(x, y).getAlpha();
        opaque[static_cast<std::size_t>(fy * 878 + fx)] |= alpha == 255;
        partial[static_cast<std::size_t>(fy * 878 + fx)] |= alpha > 0 && alpha < 255;
      }
  }
  for (int y = 0; y < 212; ++y)
    for (int x = 0; x < 878;) {
      const auto decided = [&](int at) { return opaque[static_cast<std::size_t>(y * 878 + at)] && !partial[static_cast<std::size_t>(y * 878 + at)]; };
      if (decided(x)) {
        ++x;
        continue;
      }
      int end = x;
      while (end < 878 && !decided(end)) ++end;
      expected.mask({x, y, end - x, 1});
      x = end;
    }
  return expected;
}

// The picture's probe colour at its probe, placed at (x, y) of the window.
bool showsPicture(const rgb_image& s, const std::string& name, int x, int y) { return showsProbe(s, picture(name), x, y); }
// Either picture: under the pointer the can is highlighted.
bool trashCanShown(const rgb_image& s) {
  return showsPicture(s, "trash_can.png", 867, 623) || showsPicture(s, "trash_can_over.png", 867, 623);
}
// The floor's PLUS and MINUS: shown while the pointer rests over the floor.
bool floorButtonsShown(const rgb_image& s) {
  return showsPicture(s, "floor_plus.png", 35 + 878 - 78, 455) && showsPicture(s, "floor_minus.png", 35 + 878 - 45, 455);
}

// Presses at `from`, moves to `to` in small steps, and releases. Halfway
// it waits and calls `halfway` (a drag image follows the pointer, so what
// lies under `to` is seen from there).
void dragWith(unsigned long window, std::array<int, 2> from, std::array<int, 2> to,
              const std::function<void()>& halfway = {}) {
  window_driver::move_pointer_in(window, from[0], from[1]);
  window_driver::press();
  for (int step = 1; step <= 12; ++step) {
    window_driver::move_pointer_in(window, from[0] + (to[0] - from[0]) * step / 12, from[1] + (to[1] - from[1]) * step / 12);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    if (step == 6 && halfway) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      halfway();
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  window_driver::release();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

class SectionsRoad : public InstalledEditorRoad {
protected:
  // Starts vst2host on program 4, or on a chunk saved before, with the
  // editor; the window's id.
  unsigned long start(const char* output, const char* chunk, const char* loaded = nullptr) {
    std::vector<std::string> arguments{VST2HOST_PATH, plugin(), path("in.wav"), path(output), "--editor", "--save-chunk", path(chunk)};
    if (loaded) arguments.insert(arguments.end(), {"--load-chunk", path(loaded)});
    else arguments.insert(arguments.end(), {"--program", std::to_string(kProgram)});
    host = std::make_unique<piped_program>(arguments);
    if (!host->started()) return 0;
    if (!host->wait_for_line("playing the input in a loop", std::chrono::seconds(60))) return 0;
    const auto opened = host->wait_for_line("editor window 0x");
    if (!opened) return 0;
    const unsigned long window = window_id_in(*opened).value_or(0);
    if (!window || !editorShown(window)) return 0;
    // Every section drawn.
    settled(window, [](const rgb_image& s) { return inFloor(s, kOctave).count > 100 && inAmp(s, kTestAmp).count > 100; });
    return window;
  }
  // "quit"; the patch of the chunk saved at close.
  SavedPatch quit(const char* chunk) {
    host->send_line("quit");
    EXPECT_TRUE(host->wait_for_line("editor closed"));
    EXPECT_EQ(host->wait_for_exit(), 0) << host->output();
    host.reset();
    return readSavedPatch(path(chunk), installed_plugin_folder() / "resources");
  }
  fs::path installed_plugin_folder() const { return fs::path(plugin()).parent_path(); }

  std::unique_ptr<piped_program> host;
};

TEST_F(SectionsRoad, TheAmplifierAndCabinetAreWorkedInPlaceAndEndOnTheTrashCan) {
  const unsigned long window = start("out.wav", "chunk.bin");
  ASSERT_NE(window, 0u) << (host ? host->output() : "");
  const rgb_image first = editorShot(window);
  ASSERT_NE(first.width, 0);
  ASSERT_GT(inAmp(first, kTestAmp).count, 1000) << "TestAmp's panel in the amplifier section";
  const Patchwork mic = inCabinet(first, kTestMic);
  const int cabinetAtFirst = inCabinet(first, kTestCabi).count;
  ASSERT_GT(mic.count, 500) << "the microphone in front of the cabinet";

  // The value tooltip while hovering TestAmp's knob (its panel centred, the
  // knob at (10, 10, 16, 16) of it); a drag up turns the knob, and the
  // amplifier drives harder.
  const Patchwork panel = inAmp(first, kTestAmp);
  const int knobX = static_cast<int>(panel.x) - 60 + 18, knobY = static_cast<int>(panel.y) - 40 + 18;
  window_driver::move_pointer_in(window, knobX, knobY);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_TRUE(tooltipShownBeside(window, knobX, knobY)) << "the knob's value tooltip";
  const std::int64_t steadyFrom = outputFrame(*host);
  const std::int64_t dragFrom = outputPassed(*host, steadyFrom + kLoop + kRate / 4);
  dragWith(window, {knobX, knobY}, {knobX, knobY - 80});
  const std::int64_t dragTo = outputFrame(*host);
  const std::int64_t turnedTo = outputPassed(*host, dragTo + kRate / 2 + kLoop + kRate / 4);

  // The microphone dragged sideways follows the pointer.
  dragWith(window, {static_cast<int>(mic.x), static_cast<int>(mic.y)}, {static_cast<int>(mic.x) + 60, static_cast<int>(mic.y)});
  EXPECT_TRUE(settled(window, [&](const rgb_image& s) { return inCabinet(s, kTestMic).x > mic.x + 40; }))
      << "the microphone moved right";

  // The wheel over the cabinet moves the microphone: eight notches down
  // take it from distance 8 to 16, where the whole room shows around the
  // cabinet; three up bring it to 13, and the view magnifies toward the
  // cabinet's middle.
  window_driver::move_pointer_in(window, 400, 300);
  for (int notch = 0; notch < 8; ++notch) window_driver::click(5);
  int cabinetFar = 0, cabinetNearer = 0;
  EXPECT_TRUE(settled(window, [&](const rgb_image& s) { return (cabinetFar = inCabinet(s, kTestCabi).count) < cabinetAtFirst / 2; }))
      << cabinetAtFirst << " pixels of the cabinet at first, " << cabinetFar << " at distance 16";
  for (int notch = 0; notch < 3; ++notch) window_driver::click(4);
  EXPECT_TRUE(settled(window, [&](const rgb_image& s) { return (cabinetNearer = inCabinet(s, kTestCabi).count) > cabinetFar * 5 / 4; }))
      << cabinetFar << " pixels of the cabinet at distance 16, " << cabinetNearer << " at 13";

  // With the pointer inside, MINUS and PLUS show at (300, 0) and (337, 0);
  // PLUS brings the microphone nearer still.
  EXPECT_TRUE(settled(window, [](const rgb_image& s) {
    return showsPicture(s, "cab_minus.png", 372 + 300, 278) && showsPicture(s, "cab_plus.png", 372 + 337, 278);
  })) << "MINUS and PLUS while the pointer is inside";
  window_driver::move_pointer_in(window, 372 + 337 + 15, 278 + 17);
  window_driver::click();
  EXPECT_TRUE(settled(window, [&](const rgb_image& s) { return inCabinet(s, kTestCabi).count > cabinetNearer; }))
      << "PLUS magnified the view further";
  window_driver::move_pointer_in(window, 200, 300);
  EXPECT_TRUE(settled(window, [](const rgb_image& s) { return !showsPicture(s, "cab_plus.png", 372 + 337, 278); }))
      << "PLUS hidden with the pointer outside";

  // The stored patch shown (the VU section's STORED PATCH button at (784,
  // 425, 137, 28)): the sections are greyed, so no panel shows its own
  // colour, and the amplifier starts no drag; a second click shows the
  // edited patch again.
  window_driver::move_pointer_in(window, 852, 439);
  window_driver::click();
  EXPECT_TRUE(settled(window, [](const rgb_image& s) {
    return inAmp(s, kTestAmp).count == 0 && inCabinet(s, kTestCabi).count == 0 && inFloor(s, kOctave).count == 0 &&
           !floorButtonsShown(s);
  })) << "amplifier, cabinet and floor greyed, the pointer off the floor";
  // A drag from the amplifier onto the trash can: no shot shows the can
  // until the editor took the release, which the floor's PLUS and MINUS
  // prove (the pointer then rests over the floor; a drag in progress
  // shows the can first).
  bool canWhileStored = false;
  const auto lookForTheCan = [&](const rgb_image& s) { canWhileStored = canWhileStored || trashCanShown(s); };
  dragWith(window, {365, 60}, {885, 645}, [&] { lookForTheCan(editorShot(window)); });
  EXPECT_TRUE(settled(window, [&](const rgb_image& s) {
    lookForTheCan(s);
    return floorButtonsShown(s);
  })) << "the editor took the release over the floor";
  EXPECT_FALSE(canWhileStored) << "no drag from the greyed amplifier";
  // The floor still magnifies and pans: greyed Octave moves with the view.
  const std::uint32_t greyOctave = greyed(kOctave);
  const Patchwork storedOctave = inFloor(editorShot(window), greyOctave);
  ASSERT_GT(storedOctave.count, 1000) << "greyed Octave on the floor";
  window_driver::move_pointer_in(window, 200, 480);
  for (int notch = 0; notch < 2; ++notch) window_driver::click(4);
  Patchwork storedMagnified, storedPanned;
  EXPECT_TRUE(settled(window, [&](const rgb_image& s) {
    return (storedMagnified = inFloor(s, greyOctave)).count > storedOctave.count * 2;
  })) << storedOctave.count << " pixels of greyed Octave at first, " << storedMagnified.count << " after the wheel";
  dragWith(window, {120, 470}, {270, 470});
  EXPECT_TRUE(settled(window, [&](const rgb_image& s) {
    storedPanned = inFloor(s, greyOctave);
    return storedPanned.count > 0 && storedPanned.x > storedMagnified.x + 50;
  })) << "greyed Octave's middle at x " << storedMagnified.x << ", then " << storedPanned.x;
  window_driver::move_pointer_in(window, 852, 439);
  window_driver::click();
  EXPECT_TRUE(settled(window, [](const rgb_image& s) { return inAmp(s, kTestAmp).count > 1000; })) << "the edited patch again";

  const SavedPatch edited = quit("chunk.bin");
  EXPECT_EQ(edited.chain, (std::vector<std::string>{"Octave", "AmpMdl"}));
  EXPECT_EQ(edited.parts, "TestAmp/TestCabi/TestMic");
  EXPECT_GT(edited.gain, 0.35f) << "the knob turned up from 0.3";
  EXPECT_GT(edited.place, 0.55f) << "the microphone moved right of its middle";
  EXPECT_NEAR(edited.distance, 12.0f / 16, 0.5f / 16) << "distance 12 of 16";

  const common::WavAudio out = read(path("out.wav"));
  EXPECT_GT(loopLevel(out, dragTo + kRate / 2, turnedTo, kLoop), loopLevel(out, steadyFrom, dragFrom, kLoop) + 0.5)
      << "the amplifier's knob raised the host's output";

  // Dragged onto the floor's trash can (shown only during the drag), the
  // amplifier leaves the patch and its section shows the empty picture;
  // then the cabinet, which takes the microphone with it.
  const unsigned long again = start("out2.wav", "chunk2.bin");
  ASSERT_NE(again, 0u) << (host ? host->output() : "");
  EXPECT_FALSE(trashCanShown(editorShot(again)));
  bool canDuringAmpDrag = false, canDuringCabinetDrag = false;
  dragWith(again, {365, 60}, {885, 645}, [&] { canDuringAmpDrag = settled(again, trashCanShown); });
  EXPECT_TRUE(canDuringAmpDrag) << "the trash can during the amplifier's drag";
  EXPECT_TRUE(settled(again, [](const rgb_image& s) { return showsPicture(s, "amp_empty.jpg", 355, 51) && !trashCanShown(s); }))
      << "the empty amplifier picture, the trash can gone";
  dragWith(again, {380, 285}, {885, 645}, [&] { canDuringCabinetDrag = settled(again, trashCanShown); });
  EXPECT_TRUE(canDuringCabinetDrag) << "the trash can during the cabinet's drag";
  EXPECT_TRUE(settled(again, [](const rgb_image& s) { return inCabinet(s, kTestCabi).count == 0 && inCabinet(s, kTestMic).count == 0; }))
      << "neither cabinet nor microphone shown";
  const SavedPatch emptied = quit("chunk2.bin");
  EXPECT_EQ(emptied.parts, "-/-/-");
  EXPECT_EQ(emptied.chain, (std::vector<std::string>{"Octave", "AmpMdl"}));
}

// The floor shows Octave and the amplifier model at a third of their size
// (Octave's 240 x 160 panel at 80 x 53).
TEST_F(SectionsRoad, TheFloorPansMagnifiesSelectsTurnsKnobsAndMovesAnEffectThenTakesItToTheTrashCan) {
  const unsigned long window = start("out.wav", "chunk.bin");
  ASSERT_NE(window, 0u) << (host ? host->output() : "");
  const rgb_image first = editorShot(window);
  ASSERT_NE(first.width, 0);
  const Patchwork octave = inFloor(first, kOctave);
  ASSERT_GT(octave.count, 1000) << "Octave's panel on the floor";

  // Its direct-sound knob (the fourth, at (172, 50, 24, 24) of the panel),
  // turned down in place with its value tooltip shown.
  const int knobX = octave.left + 184 / 3, knobY = octave.top + 62 / 3;
  window_driver::move_pointer_in(window, knobX, knobY);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_TRUE(tooltipShownBeside(window, knobX, knobY)) << "the knob's value tooltip";
  dragWith(window, {knobX, knobY}, {knobX, knobY + 100});

  // The wheel magnifies; a drag on empty floor pans the view.
  window_driver::move_pointer_in(window, 200, 480);
  for (int notch = 0; notch < 2; ++notch) window_driver::click(4);
  Patchwork magnified;
  EXPECT_TRUE(settled(window, [&](const rgb_image& s) { return (magnified = inFloor(s, kOctave)).count > octave.count * 2; }))
      << octave.count << " pixels of Octave at first, " << magnified.count << " after the wheel";
  dragWith(window, {120, 470}, {270, 470});
  Patchwork panned;
  EXPECT_TRUE(settled(window, [&](const rgb_image& s) {
    panned = inFloor(s, kOctave);
    return panned.count > 0 && panned.x > magnified.x + 50;
  })) << "Octave's middle at x " << magnified.x << ", then " << panned.x;

  // A double-click on Octave selects it and centres the view on it: on the
  // left edge of its magnify area (x 40 of the panel, 160 x 100), the view
  // as high as that area and 414 wide, so the panel's middle (x 120) shows
  // 80 x 878 / 414 pixels right of the floor's.
  window_driver::move_pointer_in(window, static_cast<int>(panned.x), static_cast<int>(panned.y));
  window_driver::double_click();
  Patchwork centred;
  EXPECT_TRUE(settled(window, [&](const rgb_image& s) {
    centred = inFloor(s, kOctave);
    return centred.count > 0 && std::abs(centred.x - (35 + 439 + 80.0 * 878 / 414)) < 15;
  })) << "Octave's middle at x " << centred.x;

  // RIGHT (at (8, 181) of the floor beside LEFT, shown while the pointer is
  // inside) selects the amplifier model and moves the view to it; LEFT
  // centres Octave again.
  window_driver::move_pointer_in(window, 35 + 40 + 13, 455 + 181 + 15);
  window_driver::click();
  Patchwork stepped;
  EXPECT_TRUE(settled(window, [&](const rgb_image& s) {
    stepped = inFloor(s, kOctave);
    return inFloor(s, kAmpMdl).count > 1000 && (stepped.count == 0 || stepped.x < centred.x - 100);
  })) << "Octave's middle at x " << stepped.x << " after RIGHT";
  window_driver::move_pointer_in(window, 35 + 8 + 13, 455 + 181 + 15);
  window_driver::click();
  EXPECT_TRUE(settled(window, [&](const rgb_image& s) {
    stepped = inFloor(s, kOctave);
    return stepped.count > 0 && std::abs(stepped.x - centred.x) < 15;
  })) << "Octave's middle at x " << stepped.x << " after LEFT";

  const SavedPatch turned = quit("chunk.bin");
  EXPECT_EQ(turned.chain, (std::vector<std::string>{"Octave", "AmpMdl"}));
  EXPECT_LT(turned.direct, 0.9f) << "Octave's direct sound turned down from 1";

  // Dragged past the amplifier model, Octave follows it in the chain; then,
  // dragged onto the trash can (shown only during the drag), it leaves the
  // chain.
  const unsigned long again = start("out2.wav", "chunk2.bin");
  ASSERT_NE(again, 0u) << (host ? host->output() : "");
  const rgb_image second = editorShot(again);
  EXPECT_FALSE(trashCanShown(second));
  const Patchwork container = inFloor(second, kAmpMdl);
  ASSERT_GT(container.count, 1000) << "the amplifier model's panel on the floor";
  dragWith(again, {octave.left + 40, octave.top + 45}, {static_cast<int>(container.x) + 120, static_cast<int>(container.y)});
  Patchwork moved, after;
  EXPECT_TRUE(settled(again, [&](const rgb_image& s) {
    moved = inFloor(s, kOctave), after = inFloor(s, kAmpMdl);
    return moved.count > 1000 && after.count > 1000 && moved.x > after.x;
  })) << "Octave's middle at x " << moved.x << ", the amplifier model's at " << after.x;
  bool canDuringDrag = false;
  dragWith(again, {moved.left + 40, moved.top + 45}, {885, 645}, [&] { canDuringDrag = settled(again, trashCanShown); });
  EXPECT_TRUE(canDuringDrag) << "the trash can during Octave's drag";
  EXPECT_TRUE(settled(again, [](const rgb_image& s) { return inFloor(s, kOctave).count == 0 && !trashCanShown(s); }))
      << "Octave gone from the floor, the trash can hidden";
  EXPECT_EQ(quit("chunk2.bin").chain, std::vector<std::string>{"AmpMdl"});
}

// A wire pulled from Octave's output jack (its hit area reaches 58 pixels
// left of the jack at (206, 60) and 40 above it) to the output bar, which
// slides in at the floor's right edge, takes Octave's sound straight to the
// host's output instead of through the amplifier model. Octave, no longer
// joined to the amplifier model, stands apart from it (about 20 pixels
// further left: half the 117 floor pixels more between them, at a third of
// the size); during the drag both jack bars and the trash can show; the
// saved chunk holds the wire, and reloaded it shows and sounds the same. A right double-click on Octave's output jack,
// where it now stands, takes the wire out: Octave stands beside the amplifier model again and nothing reaches the
// output.
TEST_F(SectionsRoad, AWireFromOctavesOutputToTheOutputBarChangesWhatTheHostHearsAndADoubleClickTakesItOut) {
  const unsigned long window = start("out.wav", "chunk.bin");
  ASSERT_NE(window, 0u) << (host ? host->output() : "");
  const Patchwork octave = inFloor(editorShot(window), kOctave);
  ASSERT_GT(octave.count, 1000);
  const int jackX = octave.left + 215 / 3, jackY = octave.top + 120 / 3;
  const std::int64_t steadyFrom = outputFrame(*host);
  const std::int64_t wiredFrom = outputPassed(*host, steadyFrom + kLoop + kRate / 4);
  // The floor's picture once the editor took the drag's moves (the last
  // shot when it never shows).
  const ReferencePicture duringADrag = floorDuringADrag();
  const auto floorOf = [](const rgb_image& s) { return rgbImage(s.width, s.height, s.bytes).getClippedImage({35, 455, 878, 212}); };
  rgb_image during;
  dragWith(window, {jackX, jackY}, {35 + 878 - 8, 455 + 100}, [&] {
    settled(window, [&](const rgb_image& s) {
      during = s;
      return static_cast<bool>(matchesReference(floorOf(s), duringADrag));
    });
  });
  ASSERT_NE(during.width, 0);
  EXPECT_TRUE(matchesReference(floorOf(during), duringADrag, 8, 0.99, "floor-during-drag"));
  Patchwork apart;
  EXPECT_TRUE(settled(window, [&](const rgb_image& s) {
    apart = inFloor(s, kOctave);
    return apart.count > 1000 && apart.left < octave.left - 15;
  })) << "Octave's left edge at x " << octave.left << ", then " << apart.left;
  // The wired sound is measured from the floor's new layout on, which the
  // wire made: a loaded machine can take the drop well after the release.
  const std::int64_t wiredTo = outputFrame(*host);
  const std::int64_t wiredUntil = outputPassed(*host, wiredTo + kRate / 2 + kLoop + kRate / 4);
  const SavedPatch saved = quit("chunk.bin");
  EXPECT_EQ(saved.chain, (std::vector<std::string>{"Octave", "AmpMdl"}));
  EXPECT_EQ(saved.wires, "0.0>1.0 1.0>101.0") << "Octave to the chain output, the amplifier model's output free";

  const common::WavAudio out = read(path("out.wav"));
  const double before = loopLevel(out, steadyFrom, wiredFrom, kLoop);
  const double wired = loopLevel(out, wiredTo + kRate / 2, wiredUntil, kLoop);
  EXPECT_GT(std::abs(wired - before), 1.0) << before << " dB through the amplifier model, " << wired << " wired to the output";

  // The saved chunk reloaded: Octave stands apart again, and the host
  // hears it wired to the output.
  const unsigned long again = start("out2.wav", "chunk2.bin", "chunk.bin");
  ASSERT_NE(again, 0u) << (host ? host->output() : "");
  const Patchwork reloaded = inFloor(editorShot(again), kOctave);
  EXPECT_NEAR(reloaded.left, apart.left, 2) << "Octave's left edge after the reload";
  const std::int64_t reloadedFrom = outputFrame(*host);
  const std::int64_t removedFrom = outputPassed(*host, reloadedFrom + kLoop + kRate / 4);
  window_driver::move_pointer_in(again, reloaded.left + 215 / 3, reloaded.top + 120 / 3);
  window_driver::double_click(3);
  // Without the wire Octave takes its place beside the amplifier model
  // again, about 20 pixels right; the sound is measured from that layout on.
  Patchwork rejoined;
  EXPECT_TRUE(settled(again, [&](const rgb_image& s) {
    rejoined = inFloor(s, kOctave);
    return rejoined.count > 1000 && rejoined.left > reloaded.left + 15;
  })) << "Octave's left edge at x " << reloaded.left << ", then " << rejoined.left;
  const std::int64_t removedTo = outputFrame(*host);
  const std::int64_t removedUntil = outputPassed(*host, removedTo + kRate / 2 + kLoop + kRate / 4);
  const SavedPatch removed = quit("chunk2.bin");
  EXPECT_EQ(removed.chain, (std::vector<std::string>{"Octave", "AmpMdl"}));
  EXPECT_EQ(removed.wires, "0.0>1.0") << "only the chain input's wire to Octave left";

  const common::WavAudio out2 = read(path("out2.wav"));
  const double reloadedLevel = loopLevel(out2, reloadedFrom, removedFrom, kLoop);
  EXPECT_NEAR(reloadedLevel, wired, 0.5) << "the reloaded patch sounds as the wired one did";
  EXPECT_LT(loopLevel(out2, removedTo + kRate / 2, removedUntil, kLoop), reloadedLevel - 40) << "nothing reaches the output";
}

}  // namespace
}  // namespace yelt::test
