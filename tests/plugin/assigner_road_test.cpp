// The assigner page across programs: machinehost with a simulated P3.4e,
// and the installed plug-in in vst2host's editor window on the factory
// program whose SWITCH 1 toggles Octave. A user opens the assigner tab and
// clicks the unit picture's SWITCH 1, then drags a free slot of SWITCH 1 onto
// an Octave control on the floor: the page shows the P3.4e's unit with the
// calibration button, the interface gets SWITCH 1's LED command, and the
// slot is bound; the MIDI button takes the switches from the interface and
// gives them back; CALIBRATION runs the pedal calibration on the interface;
// the unit-change button shows the M9v's unit and back; a switch row's
// PATCH names the patch picked; the picture's pedal dragged drives what the
// pedal is assigned to.
// Real time: every wait is for a seen effect, with a generous time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "tests/plugin/editor/page_road_support.h"
#include "tests/plugin/foot_switch_road_fixture.h"
#include "tests/support/juce_environment.h"
#include "tests/support/manifest_probe.h"
#include "tests/support/reference_picture.h"
#include "tests/support/window_driver.h"
#include "tests/support/x_display.h"

namespace {

using namespace footswitch_test;
namespace driver = yelt::test::window_driver;

// Places in the full layout: the tab bar at (35, 2), the pages at (20, 43);
// on the assigner page the picture at (49, 296), the calibration button at
// (177, 360).
const std::string kP34e = "p34e,input=silence,param=disable_rukrnlap:1";
const std::string kM9v = "m9v,input=silence,param=disable_rukrnlap:1";

constexpr int kPageX = 20, kPageY = 43;
constexpr int kPictureX = kPageX + 49, kPictureY = kPageY + 296;
// The switch rows' menu: items 22 high from y 2, separators 10 (NEXT
// PATCH, PREV PATCH | NEXT BANK, PREV BANK | PATCH | BYPASS, MUTE).
constexpr int kMenuTextX = 40, kMenuEdgeX = 6;
constexpr int kMenuFirstItemY = 13, kMenuPatchY = 121, kMenuLastItemY = 175;
// The switch list's rows, 20 high, the function cell from x 112 to 197.
constexpr int kSwitchRowX = kPageX + 50, kSwitchRowY = kPageY + 199;

artgen::picture_entry picture(const std::string& name) {
  return yelt::test::manifestPicture(YELT_EDITOR_ARTWORK_MANIFEST, name);
}

using yelt::test::matchesReference;
using yelt::test::ReferencePicture;
using yelt::test::pageroad::artwork;
using yelt::test::pageroad::partOf;

// The unit pictures as the page draws them (at 49, 296): the unit, its
// switches' LEDs (`lit` on) and the pedal at rest.
void drawUnit(ReferencePicture& page, bool h621, int lit = -1) {
  const int x = 49, y = 296;
  // The picture's view is 132 wide: the unit's last column is cut.
  page.drawPart(artwork(h621 ? "machine_h621.png" : "machine_h620.png"), {0, 0, 132, 84}, {x, y});
  const auto led = [&](int index, const char* stem, int lx, int ly) {
    page.draw(artwork(std::string(stem) + (index == lit ? "_on.png" : "_off.png")), x + lx, y + ly);
  };
  if (h621) {
    led(0, "machine_led_p", 81, 16);
    const int corners[][2] = {{6, 45}, {32, 45}, {58, 45}, {16, 17}, {46, 17}};
    for (int i = 0; i < 5; ++i) led(i + 1, "machine_led", corners[i][0], corners[i][1]);
  } else {
    led(0, "machine_led_big", 17, 24);
  }
  page.draw(artwork("pedal_17.png"), x + 83 + 9, y + 24 + 1);
  page.draw(artwork("pedal_bar_17.png"), x + 83, y + 24);
}

// The assigner page (325 x 402) on a connected instance: its background,
// buttons and unit picture; the two lists (rows of names) and the global
// mode box, which the class library draws, masked.
ReferencePicture composedAssignerPage(bool h621, int lit = -1) {
  ReferencePicture page(325, 402);
  page.draw(artwork("assigner_back.png"), 0, 0);
  page.drawPart(artwork("assigner_machine.png"), {0, 0, 10, 17}, {180, 289});  // its button is 17 high
  page.draw(artwork("assigner_connect_on.png"), 181, 328);
  page.draw(artwork("assigner_midi_off.png"), 249, 328);
  if (h621) page.draw(artwork("assigner_calibration.png"), 177, 360);
  drawUnit(page, h621, lit);
  page.mask({50, 35, 251, 128});
  page.mask({50, 199, 251, 80});
  page.mask({246, 179, 19, 19});
  return page;
}

// The calibration dialog (309 x 400) at its first or second step.
ReferencePicture composedCalibration(int step) {
  ReferencePicture dialog(309, 400);
  dialog.draw(artwork("calibration_back.png"), 0, 0);
  if (step == 1)
    dialog.draw(artwork("calibration_marker_1.png"), 23, 12);
  else
    dialog.draw(artwork("calibration_marker_2.png"), 23, 147);
  dialog.draw(artwork("calibration_pedal_back.png"), 30, 31);
  dialog.draw(artwork("calibration_pedal_forward.png"), 30, 169);
  dialog.draw(artwork("calibration_waiting.png"), 30, 308);
  dialog.draw(artwork("calibration_ok.png"), 182, step == 1 ? 92 : 230);
  dialog.draw(artwork("calibration_close.png"), 182, 350);
  return dialog;
}

// SWITCH 1's function cell (x 113 to 196 of its row, inside the row's
// lines) naming `text` as the row draws it: the page's background, and the
// text in the rows' blue, 13.333333 high at 0.925 of its width, from x 114
// on the baseline 11 above the bottom of the 27-pixel row.
ReferencePicture composedFunctionCell(const juce::String& text) {
  const juce::Rectangle<int> cell(113, 1, 84, 25);
  juce::Image drawn(juce::Image::RGB, cell.getWidth(), cell.getHeight(), false);
  {
    juce::Graphics g(drawn);
    g.drawImageAt(artwork("assigner_back.png"), -(50 + cell.getX()), -(199 + cell.getY()));
    g.setColour(juce::Colour::fromRGB(0, 155, 255));
    g.setFont(juce::Font("Liberation Sans", 13.333333f, juce::Font::plain).withHorizontalScale(0.925f));
    g.drawSingleLineText(text, 114 - cell.getX(), 27 - 11 - cell.getY());
  }
  ReferencePicture expected(cell.getWidth(), cell.getHeight());
  expected.draw(drawn, 0, 0);
  return expected;
}

// Screenshots until SWITCH 1's function cell shows `text` (at most
// `seconds`; 0 reads one).
bool functionCellShows(unsigned long window, const juce::String& text, int seconds = 20) {
  const ReferencePicture expected = composedFunctionCell(text);
  const juce::Rectangle<int> cell(kSwitchRowX + 113, kSwitchRowY + 1, 84, 25);
  return waitFor(
      [&] {
        const auto shot = driver::screenshot(window);
        return shot && static_cast<bool>(matchesReference(partOf(*shot, cell), expected, 8, 0.995, "function-cell"));
      },
      std::chrono::seconds(seconds));
}

class AssignerRoad : public FootSwitchRoad {
protected:
  // vst2host with the editor on the foot-control program; false unless the
  // editor window opened.
  bool startEditorHost(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{plugin.string(), input.string(), output.string(), "--program",
                                  std::to_string(kFootControlProgram), "--editor"};
    args.insert(args.end(), more.begin(), more.end());
    host = std::make_unique<probe_process>(VST2HOST_PATH, args);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string line = host->read_line();
      said += line + "\n";
      if (line.rfind("editor window 0x", 0) == 0) {
        window = std::strtoul(line.c_str() + 16, nullptr, 16);
        return window != 0 && yelt::test::editorShown(window);
      }
    }
    return false;
  }

  // The number in the host's answer to `command` after `prefix` (-1 when
  // none came); what it says meanwhile is kept.
  std::int64_t answer(const std::string& command, const std::string& prefix) {
    for (std::string line = host->ask(command); !line.empty(); line = host->read_line()) {
      if (const auto at = line.find(prefix); at != std::string::npos) return std::stoll(line.substr(at + prefix.size()));
      said += line + "\n";
    }
    return -1;
  }
  // The host's output position.
  std::int64_t outputFrame() { return answer("frame", "output frame "); }
  bool outputPasses(std::int64_t frame) {
    return waitFor([&] { return outputFrame() >= frame; });
  }

  // Ends the host's run and reads what it said to the end: after the
  // editor closed it writes the run's output before its last lines, which
  // takes a loaded machine far longer than a pause between lines.
  HostReport closeEditorHost() {
    host->ask("quit");
    said += host->read_to_end(180);
    EXPECT_EQ(host->signal_and_wait(0), 0) << said;
    host.reset();
    return parseReport(said);
  }

  // Screenshots until one shows every picture at its place.
  bool shows(const std::vector<std::tuple<std::string, int, int>>& pictures, int seconds = 30) {
    return waitFor(
        [&] {
          const auto shot = driver::screenshot(window);
          if (!shot) return false;
          for (const auto& [name, x, y] : pictures)
            if (!yelt::test::showsProbe(*shot, picture(name), x, y)) return false;
          return true;
        },
        std::chrono::seconds(seconds));
  }

  void clickAt(int x, int y) {
    driver::move_pointer_in(window, x, y);
    driver::click();
  }

  // Screenshots until the window's area from (x0, y0) to (x1, y1) differs
  // from `before`.
  bool changesFrom(const yelt::test::rgb_image& before, int x0, int y0, int x1, int y1, int seconds = 20) {
    return waitFor(
        [&] {
          const auto shot = driver::screenshot(window);
          if (!shot) return false;
          for (int x = x0; x < x1; ++x)
            for (int y = y0; y < y1; ++y)
              if (shot->at(x, y) != before.at(x, y)) return true;
          return false;
        },
        std::chrono::seconds(seconds));
  }

  // Opens the pop-up menu of the cell at (x, y) and chooses its item at
  // `itemY`, as a press held over the cell, a drag onto the item and a
  // release there. The editor opens the menu on the press, its corner
  // under the pointer; the menu reads a release that comes 250 ms after it
  // was made as a choice (of nothing over its corner, so it closes), and a
  // loaded editor takes a quick click's release that late. So the release
  // comes once the item shows lit under the pointer, and 300 ms after the
  // menu was seen mapped (it was made before).
  void chooseMenuItem(int x, int y, int itemY) {
    driver::move_pointer_in(window, x, y);
    driver::press();
    const unsigned long menu = driver::find_window("^menu$");
    if (menu == 0) driver::release();
    ASSERT_NE(menu, 0u) << "no menu opened";
    const auto seen = std::chrono::steady_clock::now();
    driver::move_pointer_in(menu, kMenuTextX, itemY);
    const auto lit = [&] {
      const auto shot = driver::screenshot(menu);
      // Painted (two items alike) and the item lit.
      return shot && shot->at(kMenuEdgeX, kMenuLastItemY) == shot->at(kMenuEdgeX, kMenuFirstItemY) &&
             shot->at(kMenuEdgeX, itemY) != shot->at(kMenuEdgeX, kMenuLastItemY);
    };
    const bool shown = waitFor(lit, std::chrono::seconds(20));
    std::this_thread::sleep_until(seen + std::chrono::milliseconds(300));
    driver::release();
    ASSERT_TRUE(shown) << "the menu item never lit";
    ASSERT_TRUE(waitFor([&] { return !driver::viewable(menu); }, std::chrono::seconds(20))) << "the menu stayed";
  }

  // machinehost with the interface `attach` names (its model byte), vst2host's
  // editor on the foot-control program (more `options`) once the link
  // identified the interface (its status request follows), and the
  // assigner tab opened.
  void openAssignerPage(const std::string& attach = kP34e, char model = 'I',
                        const std::vector<std::string>& options = {}) {
    ASSERT_TRUE(yelt::test::displayForWindows());
    ASSERT_TRUE(startMachine(attach)) << control("list");
    ASSERT_TRUE(startEditorHost(options)) << said;
    ASSERT_TRUE(receives(device, maker(model, 0x7B))) << control("received " + std::to_string(device));
    clickAt(35 + 155 + 22, 2 + 15 + 8);  // the ASSIGN tab
    ASSERT_TRUE(shows({{"assigner_back.png", kPageX, kPageY}}));
  }

  // CALIBRATION on the P3.4e's page opens the dialog; its inside is 309 x
  // 400 under its title bar. False when it did not open.
  bool openCalibration() {
    clickAt(kPageX + 177 + 65, kPageY + 360 + 14);
    dialog = driver::find_window("^Pedal Calibration$");
    if (dialog == 0 || !driver::holds_still(dialog)) return false;
    const auto frame = driver::geometry(dialog);
    if (!frame) return false;
    dialogTop = frame->height - 400;
    return true;
  }

  void clickInDialog(int x, int y) {
    driver::move_pointer_in(dialog, x, dialogTop + y);
    driver::click();
  }

  bool dialogShows(const std::vector<std::tuple<std::string, int, int>>& pictures) {
    return waitFor(
        [&] {
          const auto shot = driver::screenshot(dialog);
          if (!shot) return false;
          for (const auto& [name, x, y] : pictures)
            if (!yelt::test::showsProbe(*shot, picture(name), x, dialogTop + y)) return false;
          return true;
        },
        std::chrono::seconds(30));
  }

  // The calibration messages the interface received (0x68 to 0x6E), in
  // order, as their commands.
  std::vector<int> calibrationMessages() {
    std::vector<int> commands;
    for (const std::string& m : received(device))
      for (int command = 0x68; command <= 0x6E; ++command)
        if (m == maker('I', command)) commands.push_back(command);
    return commands;
  }

  // The page part of a screenshot against the reference, once the probes
  // said the page shows what is wanted.
  ::testing::AssertionResult pageMatches(const ReferencePicture& expected, const std::string& name) {
    const auto shot = driver::screenshot(window);
    if (!shot) return ::testing::AssertionFailure() << "no screenshot";
    return matchesReference(partOf(*shot, {kPageX, kPageY, 325, 402}), expected, 8, 0.9995, name);
  }

  ::testing::AssertionResult dialogMatches(const ReferencePicture& expected, const std::string& name) {
    const auto shot = driver::screenshot(dialog);
    if (!shot) return ::testing::AssertionFailure() << "no screenshot";
    return matchesReference(partOf(*shot, {0, dialogTop, 309, 400}), expected, 8, 0.9995, name);
  }

  unsigned long window = 0;
  unsigned long dialog = 0;
  int dialogTop = 0;
};

// The dialog's buttons (62 x 30): NEXT of the first step, NEXT of the
// second, CLOSE and FINISH in one place.
constexpr int kNext1X = 182 + 31, kNext1Y = 92 + 15, kNext2Y = 230 + 15, kCloseY = 350 + 15;

TEST_F(AssignerRoad, ThePageShowsTheP34esUnitItsPictureSwitchLightsTheInterfaceAndADragBindsASlot) {
  ASSERT_NO_FATAL_FAILURE(openAssignerPage());
  ASSERT_TRUE(shows({{"machine_h621.png", kPictureX, kPictureY},
                     {"assigner_calibration.png", kPageX + 177, kPageY + 360}}));
  EXPECT_TRUE(pageMatches(composedAssignerPage(true), "h621"));

  // SWITCH 1 of the picture (at 6, 45 in it, 22 x 22): Octave toggled on,
  // its LED lit on the interface and in the picture.
  clickAt(kPictureX + 6 + 11, kPictureY + 45 + 11);
  EXPECT_TRUE(receives(device, led('I', 0, true))) << control("received " + std::to_string(device));
  EXPECT_TRUE(shows({{"machine_led_on.png", kPictureX + 6, kPictureY + 45}}));
  EXPECT_TRUE(pageMatches(composedAssignerPage(true, 1), "h621-switch1"));

  // MIDI control on: the switches' states and LEDs are cleared on the
  // interface too and the button shows it; off again, the interface's own
  // SWITCH 1 toggles Octave and lights its LED as before.
  const int midiX = kPageX + 249, midiY = kPageY + 328;
  clickAt(midiX + 30, midiY + 13);
  EXPECT_TRUE(receivesAfter(device, led('I', 0, true), led('I', 0, false)));
  EXPECT_TRUE(shows({{"assigner_midi_on.png", midiX, midiY}}));
  clickAt(midiX + 30, midiY + 13);
  EXPECT_TRUE(shows({{"assigner_midi_off.png", midiX, midiY}}));
  script(device, "0 switch 0 down\n0 switch 0 up\n");
  EXPECT_TRUE(receives(device, led('I', 0, true), 2)) << control("received " + std::to_string(device));

  // SWITCH 1's page of the controller list (two wheel turns down): its
  // first slot holds Octave's On/Off, its second is free. Dragged by its
  // handle onto Octave's second control on the floor (the panel's controls
  // in a row from x 349, y 529), the slot is bound and shows the clear mark.
  const int rowX = kPageX + 50, slot2Y = kPageY + 35 + 2 * 21;
  driver::move_pointer_in(window, rowX + 100, slot2Y);
  driver::click(5);
  driver::click(5);
  ASSERT_TRUE(shows({{"assign_handle.png", rowX + 197, slot2Y}}));
  driver::drag_in(window, {rowX + 197 + 17, slot2Y + 10}, {364, 529});
  EXPECT_TRUE(shows({{"assign_clear.png", rowX + 206, slot2Y}}));

  // CALIBRATION opens the pedal calibration on the interface's link; its
  // CLOSE (at 182, 350 in the dialog, 62 x 30) ends it on the interface.
  // The dialog is clicked once the window manager placed it and it shows
  // its CLOSE.
  ASSERT_TRUE(openCalibration());
  EXPECT_TRUE(receives(device, maker('I', 0x68))) << control("received " + std::to_string(device));
  ASSERT_TRUE(dialogShows({{"calibration_close.png", 182, 350}}));
  clickInDialog(182 + 31, 350 + 15);
  EXPECT_TRUE(receives(device, maker('I', 0x6E))) << control("received " + std::to_string(device));

  // The unit-change button shows the M9v's unit, without the calibration
  // button, and back.
  clickAt(kPageX + 180 + 6, kPageY + 289 + 8);
  EXPECT_TRUE(shows({{"machine_h620.png", kPictureX, kPictureY}, {"assigner_back.png", kPageX, kPageY}}));
  const auto shot = driver::screenshot(window);
  ASSERT_TRUE(shot);
  EXPECT_FALSE(yelt::test::showsProbe(*shot, picture("assigner_calibration.png"), kPageX + 177, kPageY + 360));
  clickAt(kPageX + 180 + 6, kPageY + 289 + 8);
  EXPECT_TRUE(shows({{"machine_h621.png", kPictureX, kPictureY},
                     {"assigner_calibration.png", kPageX + 177, kPageY + 360}}));

  closeEditorHost();
}


TEST_F(AssignerRoad, ASwitchRowsPatchPicksTheFifthPatchWhichTheInterfacesSwitchThenLoads) {
  ASSERT_NO_FATAL_FAILURE(openAssignerPage());

  // SWITCH 1's row: its function cell opens the menu; PATCH opens the
  // picker ("Patch Select", 309 x 241 inside its title bar).
  const int cellX = kSwitchRowX + 150, cellY = kSwitchRowY + 10;
  ASSERT_TRUE(functionCellShows(window, "NO ASSIGN")) << "the cell as the test draws it";
  chooseMenuItem(cellX, cellY, kMenuPatchY);
  const unsigned long picker = driver::find_window("^Patch Select$");
  ASSERT_NE(picker, 0u);
  ASSERT_TRUE(driver::holds_still(picker));
  const auto frame = driver::geometry(picker);
  ASSERT_TRUE(frame);
  const int top = frame->height - 241;
  // The table (35, 28; 242 x 147) shows two of its eight columns of 121:
  // two presses on the horizontal bar right of its thumb page it on by 226
  // twice, so the fifth patch's column (484 to 605) starts at 32; then OK.
  const int barY = top + 28 + 147 - 8;
  for (int page = 0; page < 2; ++page) {
    driver::move_pointer_in(picker, 35 + 200, barY);
    driver::click();
  }
  driver::move_pointer_in(picker, 35 + 90, top + 28 + 8);
  driver::click();
  driver::move_pointer_in(picker, 209 + 40, top + 180 + 15);
  driver::click();
  ASSERT_TRUE(waitFor([&] { return !driver::viewable(picker); }, std::chrono::seconds(20))) << "the picker stayed";

  // The row names the fifth patch, and no other: not the fourth, whose
  // name starts alike.
  EXPECT_TRUE(functionCellShows(window, "Octave amp"));
  EXPECT_FALSE(functionCellShows(window, "Octave swi...", 0));

  // With the global functions on, the interface's SWITCH 1 loads the fifth
  // patch: its LED lights and the editor's patch name (at 525, 7) changes.
  // The switch is pressed once the box shows ticked: the editor takes the
  // click on its own time, the interface's press comes through the driver.
  const auto unticked = driver::screenshot(window);
  ASSERT_TRUE(unticked);
  clickAt(kPageX + 246 + 9, kPageY + 179 + 9);
  ASSERT_TRUE(changesFrom(*unticked, kPageX + 246, kPageY + 179, kPageX + 265, kPageY + 198))
      << "the global functions' box ticked";
  const auto named = driver::screenshot(window);
  ASSERT_TRUE(named);
  script(device, "0 switch 0 down\n0 switch 0 up\n");
  EXPECT_TRUE(receives(device, led('I', 0, true))) << control("received " + std::to_string(device));
  EXPECT_TRUE(changesFrom(*named, 525, 7, 700, 18, 60));
  const HostReport report = closeEditorHost();
  EXPECT_EQ(report.program, 4) << said;
}

TEST_F(AssignerRoad, TheMidiButtonHandsSwitch1FromTheInterfaceToTheHostsControlChange65AndBack) {
  ASSERT_NO_FATAL_FAILURE(openAssignerPage(kP34e, 'I'));

  // MIDI control on: the interface's SWITCH 1 changes nothing.
  const int midiX = kPageX + 249, midiY = kPageY + 328;
  clickAt(midiX + 30, midiY + 13);
  ASSERT_TRUE(shows({{"assigner_midi_on.png", midiX, midiY}}));
  script(device, "0 switch 0 down\n0 switch 0 up\n");
  // The plug-in polls the interface every 20 ms: two seconds of output on,
  // the press was heard.
  const std::int64_t pressed = outputFrame();
  ASSERT_TRUE(pressed >= 0 && outputPasses(pressed + 2 * kRate)) << said;

  // Then the host's control change 65 (SWITCH 1 pressed), at the start of
  // the playback's next block.
  const std::int64_t changeFrame = answer("cc 65 127", "control change at frame ");
  ASSERT_GE(changeFrame, 0) << said;

  // The control change toggles Octave on: SWITCH 1's automation and LED.
  ASSERT_TRUE(automated(kSwitch1Parameter, 1)) << said;
  for (const Automation& a : parseReport(said).automation)
    EXPECT_EQ(static_cast<std::int64_t>(a.frame), changeFrame) << said;
  EXPECT_TRUE(receives(device, led('I', 0, true))) << control("received " + std::to_string(device));
  const std::vector<std::string> lit = received(device);
  EXPECT_EQ(std::count(lit.begin(), lit.end(), led('I', 0, true)), 1) << "the press lit SWITCH 1 too";

  // MIDI control off: the interface's SWITCH 1 works again.
  clickAt(midiX + 30, midiY + 13);
  ASSERT_TRUE(shows({{"assigner_midi_off.png", midiX, midiY}}));
  script(device, "0 switch 0 down\n0 switch 0 up\n");
  EXPECT_TRUE(automated(kSwitch1Parameter, 3)) << said;
  EXPECT_TRUE(receives(device, led('I', 0, true), 2)) << control("received " + std::to_string(device));
  closeEditorHost();
}

// CALIBRATION starts the calibration on the interface; NEXT asks it for
// each step and its answers show the next step and the result. After a
// success FINISH closes the dialog; after a failure it starts over with no
// new start, and CLOSE ends it. The calibration is ended once.
TEST_F(AssignerRoad, TheCalibrationDialogWalksThroughItsStepsToSuccess) {
  ASSERT_NO_FATAL_FAILURE(openAssignerPage());
  ASSERT_TRUE(openCalibration());
  ASSERT_TRUE(receives(device, maker('I', 0x68)));
  EXPECT_TRUE(dialogShows({{"calibration_marker_1.png", 23, 12}, {"calibration_waiting.png", 30, 308}}));
  EXPECT_TRUE(dialogMatches(composedCalibration(1), "calibration-1"));

  clickInDialog(kNext1X, kNext1Y);
  EXPECT_TRUE(receives(device, maker('I', 0x69)));
  EXPECT_TRUE(dialogShows({{"calibration_marker_2.png", 23, 147}, {"calibration_waiting.png", 30, 308}}));
  EXPECT_TRUE(dialogMatches(composedCalibration(2), "calibration-2"));
  clickInDialog(kNext1X, kNext2Y);
  EXPECT_TRUE(receives(device, maker('I', 0x6A)));
  EXPECT_TRUE(dialogShows({{"calibration_success_marker.png", 23, 287}, {"calibration_success.png", 30, 308}}));

  clickInDialog(kNext1X, kCloseY);  // FINISH
  EXPECT_TRUE(waitFor([&] { return !driver::viewable(dialog); }, std::chrono::seconds(20)));
  EXPECT_TRUE(receives(device, maker('I', 0x6E)));
  EXPECT_EQ(calibrationMessages(), (std::vector<int>{0x68, 0x69, 0x6A, 0x6E}));
  closeEditorHost();
  EXPECT_EQ(calibrationMessages(), (std::vector<int>{0x68, 0x69, 0x6A, 0x6E})) << "nothing more at the end";
}

TEST_F(AssignerRoad, TheCalibrationDialogShowsAFailureThenStartsOverUntilClosed) {
  ASSERT_NO_FATAL_FAILURE(openAssignerPage(kP34e + ",calibration=failure"));
  ASSERT_TRUE(openCalibration());
  ASSERT_TRUE(receives(device, maker('I', 0x68)));
  ASSERT_TRUE(dialogShows({{"calibration_marker_1.png", 23, 12}}));
  clickInDialog(kNext1X, kNext1Y);
  EXPECT_TRUE(dialogShows({{"calibration_marker_2.png", 23, 147}}));
  clickInDialog(kNext1X, kNext2Y);
  EXPECT_TRUE(dialogShows({{"calibration_failure_marker.png", 23, 287}, {"calibration_failure.png", 30, 308}}));

  clickInDialog(kNext1X, kCloseY);  // FINISH: the first step again
  EXPECT_TRUE(dialogShows({{"calibration_marker_1.png", 23, 12}, {"calibration_waiting.png", 30, 308}}));
  EXPECT_TRUE(driver::viewable(dialog));
  clickInDialog(kNext1X, kCloseY);  // CLOSE
  EXPECT_TRUE(waitFor([&] { return !driver::viewable(dialog); }, std::chrono::seconds(20)));
  EXPECT_TRUE(receives(device, maker('I', 0x6E)));
  closeEditorHost();
  EXPECT_EQ(calibrationMessages(), (std::vector<int>{0x68, 0x69, 0x6A, 0x6E}));
}

TEST_F(AssignerRoad, OnAnM9vThePageShowsItsUnitWithoutCalibrationAndThePictureFollowsItsSwitch) {
  ASSERT_NO_FATAL_FAILURE(openAssignerPage(kM9v, 'H'));
  const std::tuple<std::string, int, int> unlit{"machine_led_big_off.png", kPictureX + 17, kPictureY + 24};
  ASSERT_TRUE(shows({{"machine_h620.png", kPictureX, kPictureY}, unlit}));
  const auto shot = driver::screenshot(window);
  ASSERT_TRUE(shot);
  EXPECT_FALSE(yelt::test::showsProbe(*shot, picture("assigner_calibration.png"), kPageX + 177, kPageY + 360));
  EXPECT_TRUE(pageMatches(composedAssignerPage(false), "h620"));

  // The switch's big LED (at 17, 24 in the picture) lights while it is held.
  script(device, "0 switch 0 down\n");
  EXPECT_TRUE(shows({{"machine_led_big_on.png", kPictureX + 17, kPictureY + 24}}));
  script(device, "0 switch 0 up\n");
  EXPECT_TRUE(shows({unlit}));
  closeEditorHost();
}

// Octave's first two stored values ("On/Off" and "1oct Lvl", 0..1) in a
// saved chunk whose patch holds Octave first in its chain: after the
// chunk's 376 header bytes the patch record, whose 92 header bytes give
// the assignment block's size at 84; then the graph block (item count,
// level, the routing rows' size, the rows) and the first item, a tag word
// and its 768-byte blob: the type's name in UTF-16, its values at 640.
std::optional<std::array<float, 2>> octaveValuesIn(const std::vector<std::uint8_t>& chunk) {
  using yelt::test::pageroad::u32;
  constexpr std::size_t kRecord = 376;
  if (chunk.size() < kRecord + 92) return std::nullopt;
  const std::size_t graph = kRecord + 92 + u32(chunk, kRecord + 84);
  if (chunk.size() < graph + 12 || u32(chunk, graph) == 0) return std::nullopt;
  const std::size_t blob = graph + 12 + u32(chunk, graph + 8) + 4;
  if (chunk.size() < blob + 768) return std::nullopt;
  const std::string name = "Octave";
  for (std::size_t i = 0; i <= name.size(); ++i)
    if (chunk[blob + 2 * i] != (i < name.size() ? name[i] : 0) || chunk[blob + 2 * i + 1] != 0) return std::nullopt;
  std::array<float, 2> values{};
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint32_t bits = u32(chunk, blob + 640 + 4 * i);
    std::memcpy(&values[i], &bits, sizeof bits);
  }
  return values;
}

// The picture's pedal dragged with the pointer drives what the pedal is
// assigned to, as the interface's pedal does: on the foot-control program
// PEDAL drives Octave's "1oct Lvl". With Octave switched on and the
// interface's pedal at 0 (Octave's lower octave silent), the picture's
// pedal dragged 200 pixels up, far past its top (one pixel a step: the top
// frame, which only 127 shows), brings the octave back in the host's
// output, and the chunk saved at close holds the level at its top.
TEST_F(AssignerRoad, ThePicturesPedalPushedUpSetsWhatThePedalDrives) {
  const std::string chunk = (machine_.home() / "chunk.bin").string();
  ASSERT_NO_FATAL_FAILURE(openAssignerPage(kP34e, 'I', {"--save-chunk", chunk}));

  script(device, "0 switch 0 down\n0 switch 0 up\n0 pedal 0\n");
  ASSERT_TRUE(automated(kSwitch1Parameter, 2) && automated(kPedalParameter, 1)) << said;
  const auto silenced = static_cast<std::int64_t>(automationOf(parseReport(said), kPedalParameter)[0].frame);
  ASSERT_TRUE(outputPasses(silenced + kRate)) << said;

  const int pedalX = kPictureX + 83 + 21, pedalY = kPictureY + 24 + 27;
  driver::drag_in(window, {pedalX, pedalY}, {pedalX, pedalY - 200}, 20);
  ASSERT_TRUE(shows({{"pedal_01.png", kPictureX + 83 + 9, kPictureY + 24 + 1}})) << "the pedal's top frame";
  const std::int64_t raised = outputFrame();
  ASSERT_TRUE(raised >= 0 && outputPasses(raised + 2 * kRate)) << said;
  const HostReport report = closeEditorHost();

  // The lower octave against the input's 110 Hz, a steady tone, over the
  // spans after each change (Octave's fade left out).
  const common::WavAudio out = read(output), in = read(input);
  const double fundamental = common::bandLevelDb(in.channels[0], kRate, 110.0, kRate / 10, kRate);
  const auto octaveDown = [&](std::int64_t from, std::int64_t to) {
    return common::readBand(out.channels[0], kRate, 55.0, 27.5, fundamental, static_cast<std::size_t>(from + kRate / 10),
                            static_cast<std::size_t>(to)).levelDb;
  };
  ASSERT_GE(out.frameCount(), static_cast<std::size_t>(raised + 2 * kRate));
  const double atZero = octaveDown(silenced, silenced + kRate), atTop = octaveDown(raised, raised + 2 * kRate);
  EXPECT_GT(atTop - atZero, 20.0) << atZero << " dB with the interface's pedal at 0, " << atTop << " dB after the drag";

  const auto values = octaveValuesIn(yelt::test::pageroad::readFile(chunk));
  ASSERT_TRUE(values) << "no Octave first in the saved patch";
  EXPECT_EQ((*values)[0], 1.0f) << "On/Off";
  EXPECT_EQ((*values)[1], 1.0f) << "1oct Lvl at the pedal's top step";
  EXPECT_EQ(report.program, kFootControlProgram);
}

}  // namespace
