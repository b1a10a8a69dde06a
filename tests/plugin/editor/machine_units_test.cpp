/*
 * Tests the H620 and H621 machine units against a real Assigner running over fake controller
 * commands. Section plays the editor section: it hands each unit lists that record what they are
 * given, and it forwards the picture's switch and pedal input to the assigner, returning LED
 * states only for the H621. The tests check list sizes and contents after refreshLists, single-row
 * refreshes, placing and removing the views in a section component, how realtime events and LED
 * states reach the picture, and how picture clicks change the assigner. A unit asks for its lists
 * while it is being built, so section.params and section.settings point at the most recently built
 * unit's lists.
 */
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/core/assigner/Assigner.h"
#include "plugin/editor/QovJuce_MachineH620.h"
#include "plugin/editor/QovJuce_MachineH621.h"
#include "tests/plugin/assigner/assigner_fakes.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/synthetic_mouse.h"

namespace {

using assigner_test::FakeAssignerController;
using LedStates = QovJuce_MachineBase::LedStates;

// The unit numbers the assigner and the units use; getUnit returns them.
constexpr int H620 = 0;
constexpr int H621 = 1;

// The lists as the section would make them: they keep what the model
// hands them.
struct RecordedList : juce::Component {
  // The row count the maker was asked for. `fills` counts whole-list fills, and `rowsSet` records
  // single-row refreshes in the order they came.
  int rows = 0;
  int unit = -1;
  int fills = 0;
  std::vector<AssignInfo> assignInfos;
  std::vector<GlobalSettingInfo> settings;
  std::vector<int> rowsSet;
};

// Both the list interface and a Component; listComponent returns the component side, so the unit
// can parent it in a section.
struct ParamList : QovJuce_MachineParamList, RecordedList {
  juce::Component& listComponent() override { return *this; }
  void fillAssignInfos(const std::vector<AssignInfo>& infos) override {
    ++fills;
    assignInfos = infos;
  }
  void setRowInfo(int row, const AssignInfo& info) override {
    rowsSet.push_back(row);
    // at() throws std::out_of_range for a row outside the last fill, so a row refresh before
    // refreshLists, or past the list's end, fails loudly.
    assignInfos.at(static_cast<std::size_t>(row)) = info;
  }
};

struct SettingList : QovJuce_MachineSettingList, RecordedList {
  juce::Component& listComponent() override { return *this; }
  void fillGlobalSettings(const std::vector<GlobalSettingInfo>& infos) override {
    ++fills;
    settings = infos;
  }
};

// The section's part: the picture's switches and pedal run the real
// assigner, and the H621 picture gets the LED states it has then.
struct Section : Assigner_MachineUIListner, QovJuce_MachineListMaker {
  explicit Section(Assigner& a) : assigner(a) {}

  // A press sends 127 and a release sends 0, as the hardware's switch events do.
  std::optional<LedStates> switchPressed(int index, int unit) override { return run(index, unit, 127); }
  std::optional<LedStates> switchReleased(int index, int unit) override { return run(index, unit, 0); }
  void pedalMoved(int value, int unit) override { assigner.onMachinePedal(unit, value); }

  std::unique_ptr<QovJuce_MachineParamList> makeParamList(int controllers, int unit) override {
    auto list = std::make_unique<ParamList>();
    // One row per slot of each controller. With six slots, the H620's 12 rows are 2 controllers
    // and the H621's 42 rows are 7.
    list->rows = controllers * Assigner::kSlots;
    list->unit = unit;
    // The unit owns the list; this pointer is good only while that unit lives, so the first test
    // reads it only after each new unit is built.
    params = list.get();
    return list;
  }
  std::unique_ptr<QovJuce_MachineSettingList> makeSettingList(int switches, int unit) override {
    auto list = std::make_unique<SettingList>();
    list->rows = switches;
    list->unit = unit;
    settings = list.get();
    return list;
  }

  std::optional<LedStates> run(int index, int unit, int value) {
    assigner.onMachineSwitch(unit, index, value);
    // The H620 gets no LED states, so its picture keeps its own switch LED.
    if (unit != H621) return std::nullopt;
    return assigner.getLedStates();
  }

  Assigner& assigner;
  ParamList* params = nullptr;
  SettingList* settings = nullptr;
};

// A synthetic mouse event at (5, 5) on the component, with no modifiers.
juce::MouseEvent at(juce::Component& on) { return yelt::test::mouseEventAt({5, 5}, {}, {}, &on, false); }

std::vector<bool> leds(QovJuce_MachineBase& unit) {
  std::vector<bool> lit;
  for (int i = 0; i < unit.getPicture().switchCount(); ++i) lit.push_back(unit.getPicture().getSwitch(i).isLedOn());
  return lit;
}

class MachineUnitTest : public ::testing::Test {
protected:
  // Members are built in declaration order: commands, then the assigner that uses them, then the
  // section that uses the assigner.
  MachineUnitTest() : assigner(commands, commands.poster()), section(assigner) {}

  // A target on each of these H621 switches, pressed on the hardware: their
  // toggles and LEDs go on.
  void pressWithTargets(std::initializer_list<int> switchNumbers) {
    int position = 0;
    for (int n : switchNumbers) {
      NetListItem* item = commands.place(position++, 5, 10);
      // Entry n + 1 is SWITCH n and entry 0 is the pedal, as the other tests use them. The press
      // and release that follow arrive as hardware events, which turn the switch's toggle and LED
      // on.
      ASSERT_TRUE(assigner.assignTarget(item, n + 1, 1, H621, 0, false));
      assigner.onControlEvent({2, n - 1, 127}, ControlSource::hardware);
      assigner.onControlEvent({2, n - 1, 0}, ControlSource::hardware);
    }
  }

  FakeAssignerController commands;
  Assigner assigner;
  Section section;
};

TEST_F(MachineUnitTest, EachUnitMakesItsListsAndPictureAndFillsThemFromItsLists) {
  const struct {
    int unit, paramRows, settingRows, switches;
  } cases[] = {{H620, 12, 1, 1}, {H621, 42, 5, 6}};
  for (const auto& c : cases) {
    std::unique_ptr<QovJuce_MachineBase> unit;
    if (c.unit == H620)
      unit = std::make_unique<QovJuce_MachineH620>(section, section);
    else
      unit = std::make_unique<QovJuce_MachineH621>(section, section);
    EXPECT_EQ(unit->getUnit(), c.unit);
    EXPECT_EQ(&unit->getParamList(), static_cast<QovJuce_MachineParamList*>(section.params));
    EXPECT_EQ(section.params->rows, c.paramRows);
    EXPECT_EQ(section.params->unit, c.unit);
    EXPECT_EQ(section.settings->rows, c.settingRows);
    EXPECT_EQ(section.settings->unit, c.unit);
    EXPECT_EQ(unit->getPicture().switchCount(), c.switches);

    unit->refreshLists(assigner);
    ASSERT_EQ(section.params->assignInfos.size(), static_cast<std::size_t>(c.paramRows)) << c.unit;
    // Row 6 is controller 1's first slot, since 1 × 6 + 0 = 6.
    EXPECT_EQ(section.params->assignInfos[6].controllerName, Assigner::controllerNameFor(c.unit, 1));
    ASSERT_EQ(section.settings->settings.size(), static_cast<std::size_t>(c.settingRows));
    EXPECT_EQ(section.settings->settings[0].name, c.unit == H621 ? "SWITCH 1" : "EXT SWITCH");
  }
}

TEST_F(MachineUnitTest, RowRefreshTakesThatEntryOnly) {
  QovJuce_MachineH621 unit(section, section);
  unit.refreshLists(assigner);
  NetListItem* item = commands.place(4, 5, 10);
  ASSERT_TRUE(assigner.assignTarget(item, 3, 2, H621, 1, false));  // SWITCH 2, slot 2
  unit.refreshRow(assigner, 3, 2);
  // Entry 3, slot 2 maps to row 3 × 6 + 2 = 20, the only row set.
  EXPECT_EQ(section.params->rowsSet, std::vector<int>{20});
  EXPECT_EQ(section.params->assignInfos[20].chainPos, 4);
  // Nothing for entries the assigner does not have, nor a slot past a
  // controller's six (it would name the next controller's row).
  unit.refreshRow(assigner, 7, 0);
  unit.refreshRow(assigner, 2, 6);
  unit.refreshRow(assigner, -1, 5);
  EXPECT_EQ(section.params->rowsSet, std::vector<int>{20});
}

TEST_F(MachineUnitTest, ShownViewsSitInTheSectionAndHiddenOnesLeaveIt) {
  QovJuce_MachineH620 unit(section, section);
  juce::Component sectionView;
  sectionView.setSize(325, 402);
  unit.show(true, sectionView);
  // Three children: the parameter list, the settings list and the picture.
  ASSERT_EQ(sectionView.getNumChildComponents(), 3);
  EXPECT_EQ(section.params->getParentComponent(), &sectionView);
  EXPECT_EQ(section.params->getBounds(), juce::Rectangle<int>(50, 35, 251, 128));
  EXPECT_EQ(section.settings->getBounds(), juce::Rectangle<int>(50, 199, 251, 80));
  EXPECT_EQ(unit.getPicture().getBounds(), juce::Rectangle<int>(49, 296, 132, 84));
  EXPECT_TRUE(unit.getPicture().isVisible());
  unit.show(false, sectionView);
  EXPECT_EQ(sectionView.getNumChildComponents(), 0);
  // Hiding also empties the views' bounds, besides removing them from the section.
  EXPECT_TRUE(unit.getPicture().getBounds().isEmpty());
  EXPECT_TRUE(section.params->getBounds().isEmpty());
}

TEST_F(MachineUnitTest, LiveEventsReachThePicture) {
  QovJuce_MachineH621 h621(section, section);
  pressWithTargets({2});
  // A unit-1 switch event with value 127 for switch 2 lights LED index 2 only.
  h621.showRealtime(assigner, {1, false, 2, 127});
  EXPECT_EQ(leds(h621), (std::vector<bool>{false, false, true, false, false, false}));
  h621.showRealtime(assigner, {1, true, 0, 64});
  EXPECT_EQ(h621.getPicture().getPedal().getFrameIndex(), 9);

  // The H620 lights its switch while an event other than 0 shows, whatever
  // the assigner's LED states.
  QovJuce_MachineH620 h620(section, section);
  h620.showRealtime(assigner, {0, false, 0, 127});
  EXPECT_EQ(leds(h620), std::vector<bool>{true});
  h620.setLeds({false, false, false, false, false, false});
  // An index of -1 leaves the LEDs as they were, so the lit switch stays lit.
  h620.setSwitchLed(-1, false);
  EXPECT_EQ(leds(h620), std::vector<bool>{true});
  h620.showRealtime(assigner, {0, false, 0, 0});
  EXPECT_EQ(leds(h620), std::vector<bool>{false});
}

TEST_F(MachineUnitTest, ClearingAPedalTargetLeavesTheSwitchLeds) {
  QovJuce_MachineH621 unit(section, section);
  pressWithTargets({1, 2});
  NetListItem* item = commands.place(9, 5, 10);
  ASSERT_TRUE(assigner.assignTarget(item, 0, 1, H621, 0, false));
  // The pedal's target adds no lit LED; only switches 1 and 2 remain on.
  unit.setLeds(assigner.getLedStates());
  const std::vector<bool> lit{false, true, true, false, false, false};
  ASSERT_EQ(leds(unit), lit);

  assigner.clearAssign(1, H621, 0);
  unit.showControllerLed(assigner, 0);
  EXPECT_EQ(leds(unit), lit);
  EXPECT_EQ(assigner.getLedStates(), (LedStates{false, true, true, false, false, false}));

  // A switch's cleared first target turns its LED off, the others stay.
  assigner.clearAssign(1, H621, 2);
  unit.showControllerLed(assigner, 2);
  EXPECT_EQ(leds(unit), (std::vector<bool>{false, false, true, false, false, false}));
}

TEST_F(MachineUnitTest, HeldSwitchIgnoresHardwareLedsAndTakesTheAssignersOnRelease) {
  QovJuce_MachineH621 unit(section, section);
  QovJuce_MachineSwitch& switch3 = unit.getPicture().getSwitch(3);  // no target: the assigner keeps it dark
  switch3.mouseDown(at(switch3));
  // Pressing the picture's switch lights it at once, even though the assigner keeps it dark.
  EXPECT_TRUE(switch3.isLedOn());
  EXPECT_FALSE(assigner.getSwitchLedState(3));

  // Meanwhile SWITCH 2 is pressed on the hardware.
  pressWithTargets({2});
  unit.showRealtime(assigner, {1, false, 2, 127});
  unit.setLeds(assigner.getLedStates());
  // While it is held, switch 3 stays lit even though the assigner's states, set just above, have
  // it off.
  EXPECT_EQ(leds(unit), (std::vector<bool>{false, false, true, true, false, false}));

  switch3.mouseUp(at(switch3));
  // On release the switch takes the assigner's state and goes dark.
  EXPECT_EQ(leds(unit), (std::vector<bool>{false, false, true, false, false, false}));
}

TEST_F(MachineUnitTest, PictureSwitchesAndPedalRunTheAssignerForTheirUnit) {
  QovJuce_MachineH620 h620(section, section);
  NetListItem* item = commands.place(0, 5, 10);
  ASSERT_TRUE(assigner.assignTarget(item, 1, 1, H620, 2, false));
  QovJuce_MachineSwitch& ext = h620.getPicture().getSwitch(0);
  ext.mouseDown(at(ext));
  ext.mouseUp(at(ext));
  // The click toggled EXT SWITCH on in the assigner, but the H620 gets no LED states back, so its
  // LED stays off.
  EXPECT_TRUE(assigner.getSwitchState(H620, 0));
  EXPECT_EQ(leds(h620), std::vector<bool>{false});
  ASSERT_EQ(commands.applied().size(), 1u);
  EXPECT_EQ(commands.applied()[0].value, 10);  // on: the maximum step
}

}  // namespace
