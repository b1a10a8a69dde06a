// The assigner page across programs: machinehost with a simulated P3.4e,
// and the installed plug-in in vst2host's editor window on the factory
// program whose SWITCH 1 toggles Octave. A user opens the assigner tab and
// clicks the unit picture's SWITCH 1, then drags a free slot of SWITCH 1 onto
// an Octave control on the floor: the page shows the P3.4e's unit with the
// calibration button, the interface gets SWITCH 1's LED command, and the
// slot is bound; the MIDI button takes the switches from the interface and
// gives them back; the unit-change button shows the M9v's unit and back.
// Real time: every wait is for a seen effect, with a generous time-out.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/plugin/foot_switch_road_fixture.h"
#include "tests/support/manifest_probe.h"
#include "tests/support/window_driver.h"
#include "tests/support/x_display.h"

namespace {

using namespace footswitch_test;
namespace driver = yelt::test::window_driver;

// Places in the full layout: the tab bar at (35, 2), the pages at (20, 43);
// on the assigner page the picture at (49, 296), the calibration button at
// (177, 360).
constexpr int kPageX = 20, kPageY = 43;
constexpr int kPictureX = kPageX + 49, kPictureY = kPageY + 296;

artgen::picture_entry picture(const std::string& name) {
  return yelt::test::manifestPicture(YELT_EDITOR_ARTWORK_MANIFEST, name);
}

class AssignerRoad : public FootSwitchRoad {
protected:
  // vst2host with the editor on the foot-control program; false unless the
  // editor window opened.
  bool startEditorHost() {
    host = std::make_unique<probe_process>(
        VST2HOST_PATH, std::vector<std::string>{plugin.string(), input.string(), output.string(), "--program",
                                                std::to_string(kFootControlProgram), "--editor"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string line = host->read_line();
      said += line + "\n";
      if (line.rfind("editor window 0x", 0) == 0) {
        window = std::strtoul(line.c_str() + 16, nullptr, 16);
        return window != 0;
      }
    }
    return false;
  }

  void closeEditorHost() {
    host->ask("quit");
    for (std::string line = host->read_line(); !line.empty() && line != "editor closed"; line = host->read_line()) {
    }
    EXPECT_EQ(host->signal_and_wait(0), 0);
    host.reset();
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

  unsigned long window = 0;
};

TEST_F(AssignerRoad, ThePageShowsTheP34esUnitItsPictureSwitchLightsTheInterfaceAndADragBindsASlot) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  ASSERT_TRUE(startMachine("p34e,input=silence,param=disable_rukrnlap:1")) << control("list");
  ASSERT_TRUE(startEditorHost()) << said;
  ASSERT_TRUE(receives(device, kIdentityRequest));

  clickAt(35 + 155 + 22, 2 + 15 + 8);  // the ASSIGN tab
  ASSERT_TRUE(shows({{"assigner_back.png", kPageX, kPageY},
                     {"machine_h621.png", kPictureX, kPictureY},
                     {"assigner_calibration.png", kPageX + 177, kPageY + 360}}));

  // SWITCH 1 of the picture (at 6, 45 in it, 22 x 22): Octave toggled on,
  // its LED lit on the interface and in the picture.
  clickAt(kPictureX + 6 + 11, kPictureY + 45 + 11);
  EXPECT_TRUE(receives(device, led('I', 0, true))) << control("received " + std::to_string(device));
  EXPECT_TRUE(shows({{"machine_led_on.png", kPictureX + 6, kPictureY + 45}}));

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
  EXPECT_TRUE(shows({{"assign_clear.png", rowX + 206, slot2Y}}, 5));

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

}  // namespace
