/*
 * Unit tests that drive an Assigner through a FakeAssignerController, which records applied
 * controls, LED commands, bypass modes, editor infos and reflected events. Each test sets up
 * targets or global switch functions, then sends control events from a chosen source. It then
 * compares what the fake recorded with the expected list. The fake's forget() is called just
 * before the step under test, so only that step's effects are compared. Items placed in the fake
 * give the step counts that the worked positions below scale into.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/core/assigner/Assigner.h"
#include "plugin/core/patch/AssignBlob.h"
#include "tests/plugin/assigner/assigner_fakes.h"

namespace {

using assigner_test::AppliedCtrl;
using assigner_test::FakeAssignerController;

constexpr int H621 = 1;
constexpr int H620 = 0;
// Controller numbers on a unit: the pedal is 0 and SWITCH P is 1, so SWITCH n is controller n + 1,
// e.g. SWITCH 3 is controller 4.
constexpr int kPedal = 0;
constexpr int kSwitchP = 1;
int switchController(int n) { return n + 1; }  // SWITCH n of the H621

// Switch events are type 2 with a zero-based switch number; 127 is a press and 0 a release, and in
// these tests only presses change a target.
ControlEvent press(int switchIndex) { return {2, switchIndex - 1, 127}; }
ControlEvent release(int switchIndex) { return {2, switchIndex - 1, 0}; }
// LED commands carry the zero-based switch number in the high byte and 0x7F for on in the low
// byte: ledOn(3) is 0x27F, ledOff(3) is 0x200.
int ledOn(int switchIndex) { return (switchIndex - 1) << 8 | 0x7F; }
int ledOff(int switchIndex) { return (switchIndex - 1) << 8; }

class AssignerTest : public ::testing::Test {
protected:
  // forget() drops whatever the assigner's construction recorded, so every test starts from empty
  // recordings.
  AssignerTest() : assigner(commands, commands.poster()) { commands.forget(); }

  // Declared before the assigner so it is built first and is still alive when the assigner, which
  // holds it, is destroyed.
  FakeAssignerController commands;
  Assigner assigner;
};

TEST_F(AssignerTest, PedalStepsFollowThePositionsInEitherDirection) {
  NetListItem* item = commands.place(3, 5, 100);
  ASSERT_TRUE(assigner.assignTarget(item, kPedal, 1, H621, 7, false));
  const struct {
    int minPos, maxPos, value, step;
  } cases[] = {
      {0, 52, 0, 0},     {0, 52, 127, 100}, {0, 52, 64, 50},  {0, 52, 300, 100}, {0, 52, -5, 0},
      {52, 0, 0, 100},   {52, 0, 127, 0},   {13, 39, 0, 25},  {13, 39, 127, 75}, {39, 13, 0, 75},
      {39, 13, 127, 25},
  };
  // The value is scaled into minPos..maxPos and the position is taken as a share of 52 on the
  // item's 100 steps. For example, value 64 on 0..52 is position 26, step 50; value 0 on 13..39 is
  // position 13, step 25. Values past 0..127 clamp, and reversed bounds run the sweep backwards.
  for (const auto& c : cases) {
    assigner.setAssignMinPos(H621, kPedal, c.minPos, 1);
    assigner.setAssignMaxPos(H621, kPedal, c.maxPos, 1);
    // Clears what the two position setters recorded, so only the pedal event is compared.
    commands.forget();
    assigner.onControlEvent({1, 0, c.value}, ControlSource::hardware);
    EXPECT_EQ(commands.applied(), (std::vector<AppliedCtrl>{{2, item, 7, c.step, false}}))
        << c.minPos << ".." << c.maxPos << " at " << c.value;
  }
}

TEST_F(AssignerTest, PositionsGiveStepsAndValues) {
  NetListItem* item = commands.place(0, 1, 10);
  ASSERT_TRUE(assigner.assignTarget(item, switchController(2), 2, H621, 1, false));
  // Each setter answers with the step for the position on the item's 10 steps: 26 * 10 / 52 is 5,
  // and 51 * 10 / 52 truncates to 9. 53 lies past 52, so maxPos stays 51.
  EXPECT_EQ(assigner.setAssignMinPos(H621, switchController(2), 26, 2), 5);
  EXPECT_EQ(assigner.setAssignMaxPos(H621, switchController(2), 51, 2), 9);
  EXPECT_EQ(assigner.setAssignMaxPos(H621, switchController(2), 53, 2), 0);  // refused
  // Infos hold six slots per controller: SWITCH 2 is controller 3, slot 2, so the index is 20. Its
  // minValue 0.5 is step 5 of 10.
  const AssignInfo info = assigner.getAssignInfos(H621)[static_cast<std::size_t>(switchController(2) * 6 + 2)];
  EXPECT_EQ(info.kind, AssignInfo::kAmp);
  EXPECT_EQ(info.maxPos, 51);
  EXPECT_FLOAT_EQ(info.minValue, 0.5f);
  EXPECT_EQ(info.names[0], "Param 1");
  EXPECT_EQ(info.names[3], "dB");
}

TEST_F(AssignerTest, EventSourcesFollowTheMidiControlFlag) {
  NetListItem* item = commands.place(1, 5, 10);
  ASSERT_TRUE(assigner.assignTarget(item, switchController(1), 1, H621, 0, false));
  commands.forget();
  assigner.onControlEvent(press(1), ControlSource::midi);  // MIDI control off: ignored
  EXPECT_TRUE(commands.applied().empty());
  EXPECT_TRUE(assigner.toggleMidiControl());
  assigner.onControlEvent(press(1), ControlSource::hardware);  // now the hardware is ignored
  EXPECT_TRUE(commands.applied().empty());
  EXPECT_TRUE(commands.rtmInfos().empty());
  assigner.onControlEvent(press(1), ControlSource::midi);
  assigner.onControlEvent(press(1), ControlSource::hostParameter);
  // Each press toggles the switch: the first one applies the top step 10, the second one step 0.
  EXPECT_EQ(commands.applied(), (std::vector<AppliedCtrl>{{2, item, 0, 10, false}, {2, item, 0, 0, false}}));
  // Both handled events reach the editor; only the MIDI one is reflected.
  ASSERT_EQ(commands.rtmInfos().size(), 2u);
  EXPECT_EQ(commands.rtmInfos()[0].unit, 1);
  EXPECT_EQ(commands.rtmInfos()[0].controlIndex, 1);
  EXPECT_EQ(commands.reflected(), (std::vector<ControlEvent>{press(1)}));
}

TEST_F(AssignerTest, NothingHappensWhileDisconnected) {
  NetListItem* item = commands.place(1, 5, 10);
  ASSERT_TRUE(assigner.assignTarget(item, kPedal, 1, H621, 0, false));
  assigner.dropConnection();
  EXPECT_TRUE(assigner.isConnectionLost());
  commands.forget();
  assigner.onControlEvent({1, 0, 127}, ControlSource::hardware);
  EXPECT_TRUE(commands.applied().empty());
  commands.active = false;
  assigner.setMachineConnected(true);  // only the active instance may connect
  EXPECT_FALSE(assigner.isMachineConnected());
  commands.active = true;
  // Once connected, the same pedal event is applied again.
  assigner.setMachineConnected(true);
  assigner.onControlEvent({1, 0, 127}, ControlSource::hardware);
  EXPECT_EQ(commands.applied().size(), 1u);
}

TEST_F(AssignerTest, PictureControlsRunWhateverTheSourceRulesSay) {
  NetListItem* item = commands.place(2, 5, 20);
  ASSERT_TRUE(assigner.assignTarget(item, switchController(1), 1, H621, 4, false));
  ASSERT_TRUE(assigner.assignTarget(item, kPedal, 1, H621, 6, false));
  ASSERT_TRUE(assigner.assignTarget(item, 0, 1, H620, 8, false));
  ASSERT_TRUE(assigner.toggleMidiControl());  // hardware events would be ignored now
  commands.forget();
  // These calls come from the unit picture, which the MIDI flag does not block; the release
  // applies nothing.
  assigner.onMachineSwitch(H621, 1, 127);
  assigner.onMachineSwitch(H621, 1, 0);
  assigner.onMachinePedal(H621, 127);
  assigner.onMachinePedal(H620, 500);  // out of range: taken as the top
  assigner.onMachinePedal(7, 64);      // no such unit
  EXPECT_EQ(commands.applied(), (std::vector<AppliedCtrl>{
                                    {2, item, 4, 20, false}, {2, item, 6, 20, false}, {2, item, 8, 20, false}}));
  // Only SWITCH 1 sends an LED command; the pedals send none.
  EXPECT_EQ(commands.link.leds(), (std::vector<int>{ledOn(1)}));
  // The picture is where the move came from: nothing goes back to it or the host.
  EXPECT_TRUE(commands.rtmInfos().empty());
  EXPECT_TRUE(commands.reflected().empty());

  // Disconnected, the switch still toggles and keeps its LED state, but no
  // LED command reaches the device.
  assigner.dropConnection();
  commands.forget();
  assigner.onMachineSwitch(H621, 1, 127);
  EXPECT_EQ(commands.applied(), (std::vector<AppliedCtrl>{{2, item, 4, 20, false}}));
  EXPECT_TRUE(assigner.getSwitchLedState(1));
  EXPECT_TRUE(commands.link.leds().empty());
}

TEST_F(AssignerTest, ConnectionLostIsAnsweredOnce) {
  // takeConnectionLost reports a drop once and clears the flag, so isConnectionLost reads false
  // afterwards.
  EXPECT_FALSE(assigner.takeConnectionLost());
  assigner.dropConnection();
  EXPECT_TRUE(assigner.takeConnectionLost());
  EXPECT_FALSE(assigner.takeConnectionLost());
  EXPECT_FALSE(assigner.isConnectionLost());
  // Dropping while already disconnected loses nothing new.
  assigner.dropConnection();
  EXPECT_FALSE(assigner.takeConnectionLost());
}

TEST_F(AssignerTest, SwitchTogglesBetweenItsPositionsAndLightsItsLed) {
  NetListItem* item = commands.place(2, 5, 20);
  ASSERT_TRUE(assigner.assignTarget(item, switchController(3), 1, H621, 4, false));
  // Min position 13 of 52 on the item's 20 steps is step 5, so the switch toggles between step 20
  // and step 5.
  assigner.setAssignMinPos(H621, switchController(3), 13, 1);
  commands.forget();
  for (const ControlEvent& event : {press(3), release(3), press(3), release(3)})
    assigner.onControlEvent(event, ControlSource::hardware);
  // Releases apply nothing; each press flips between the top step and the min step.
  EXPECT_EQ(commands.applied(), (std::vector<AppliedCtrl>{{2, item, 4, 20, false}, {2, item, 4, 5, false}}));
  EXPECT_EQ(commands.link.leds(), (std::vector<int>{ledOn(3), ledOff(3)}));
  // SWITCH P has no LED on the interface; a switch without target goes dark.
  assigner.onControlEvent({3, 0, 127}, ControlSource::hardware);
  assigner.onControlEvent(press(5), ControlSource::hardware);
  EXPECT_EQ(commands.link.leds(), (std::vector<int>{ledOn(3), ledOff(3), ledOff(5)}));
}

TEST_F(AssignerTest, NextAndPreviousPatchWrapWithinTheBank) {
  // Turns global mode on so that the switch functions set below run.
  assigner.toggleGlobalMode();
  assigner.setGlobalSetting(H621, 1, GlobalSettingInfo::nextPatch, -1, nullptr);
  assigner.setGlobalSetting(H621, 2, GlobalSettingInfo::prevPatch, -1, nullptr);
  const struct {
    int switchIndex, program, selected;
  } cases[] = {{1, 127, 0}, {1, 5, 6}, {2, 0, 127}, {2, 9, 8}};
  for (const auto& c : cases) {
    commands.forget();
    commands.currentProgram = c.program;
    assigner.onControlEvent(press(c.switchIndex), ControlSource::hardware);
    // A patch selection is recorded with first field 1, no item and the program as its value.
    EXPECT_EQ(commands.applied(), (std::vector<AppliedCtrl>{{1, nullptr, 0, c.selected, false}})) << c.program;
    // The switch's LED is lit while it is held and goes dark on release.
    EXPECT_TRUE(assigner.getSwitchLedState(c.switchIndex));
    assigner.onControlEvent(release(c.switchIndex), ControlSource::hardware);
    EXPECT_FALSE(assigner.getSwitchLedState(c.switchIndex));
  }
}

TEST_F(AssignerTest, BankStepsWrapOverInvalidBanksAndDoNothingWithoutValidOnes) {
  assigner.toggleGlobalMode();
  assigner.setGlobalSetting(H621, 4, GlobalSettingInfo::nextBank, -1, nullptr);
  assigner.setGlobalSetting(H621, 5, GlobalSettingInfo::prevBank, -1, nullptr);
  constexpr int next = 4, prev = 5;
  const struct {
    const char* banks;  // 'v' valid, 'x' invalid
    int current, switchIndex, selected;  // -1: nothing selected
  } cases[] = {
      {"", -1, next, -1},    {"", -1, prev, -1},    {"xx", -1, next, -1},  {"xx", 0, prev, -1},
      {"vvv", -1, next, 0},  {"vvv", -1, prev, 2},  {"vvv", 2, next, 0},   {"vvv", 0, prev, 2},
      {"vvv", 1, prev, 0},   {"vvv", 1, next, 2},   {"v", 0, next, 0},     {"v", 0, prev, 0},
      // An invalid bank in the middle is passed over, both ways.
      {"vxv", 0, next, 2},   {"vxv", 2, prev, 0},   {"vvxvv", 1, next, 3}, {"vvxvv", 3, prev, 1},
      // At the end: NEXT wraps past it, PREV from the first lands before it.
      {"vvx", 1, next, 0},   {"vvx", 0, prev, 1},   {"vvx", -1, prev, 1},
      // At the start: PREV wraps past it, NEXT from the last lands after it.
      {"xvv", 1, prev, 2},   {"xvv", 2, next, 1},   {"xvv", -1, next, 1},
      // Only the current bank is valid: it is selected again.
      {"xvx", 1, next, 1},   {"xvx", 1, prev, 1},
  };
  for (const auto& c : cases) {
    commands.forget();
    commands.banks = c.banks;
    commands.currentBank = c.current;
    assigner.onControlEvent(press(c.switchIndex), ControlSource::hardware);
    // When nothing is selectable, no control is expected at all; a selection carries first field 0
    // and the bank number.
    const std::vector<AppliedCtrl> expected =
        c.selected < 0 ? std::vector<AppliedCtrl>{} : std::vector<AppliedCtrl>{{0, nullptr, 0, c.selected, false}};
    EXPECT_EQ(commands.applied(), expected)
        << (c.switchIndex == next ? "NEXT" : "PREV") << " in " << c.banks << " from " << c.current;
  }
}

TEST_F(AssignerTest, BypassMovesToTheSwitchThatLastTookIt) {
  assigner.toggleGlobalMode();
  assigner.setGlobalSetting(H621, 1, GlobalSettingInfo::bypass, -1, nullptr);
  // -7 marks an untouched output, so reading back 1 shows the assigner reported SWITCH 1 as
  // cleared.
  int cleared = -7;
  assigner.setGlobalSetting(H621, 3, GlobalSettingInfo::bypass, -1, &cleared);
  EXPECT_EQ(cleared, 1);
  // Settings are indexed by switch number minus one.
  const auto settings = assigner.getGlobalSettingInfos(H621);
  EXPECT_EQ(settings[0].function, GlobalSettingInfo::noAssign);
  EXPECT_EQ(settings[2].function, GlobalSettingInfo::bypass);
  commands.forget();
  assigner.onControlEvent(press(3), ControlSource::hardware);
  assigner.onControlEvent(release(3), ControlSource::hardware);
  assigner.onControlEvent(press(3), ControlSource::hardware);
  // The release between the presses changes nothing: the first press sets mode 1, the second
  // returns to 0.
  EXPECT_EQ(commands.bypassModes(), (std::vector<int>{1, 0}));
  EXPECT_EQ(commands.link.leds(), (std::vector<int>{ledOn(3), ledOff(3)}));
}

TEST_F(AssignerTest, MuteClearsTheBypassSwitchAndTheH620TogglesAgainstTheMode) {
  assigner.toggleGlobalMode();
  assigner.setGlobalSetting(H621, 1, GlobalSettingInfo::bypass, -1, nullptr);
  assigner.setGlobalSetting(H621, 2, GlobalSettingInfo::mute, -1, nullptr);
  assigner.onControlEvent(press(1), ControlSource::hardware);
  EXPECT_TRUE(assigner.getSwitchLedState(1));
  assigner.onControlEvent(press(2), ControlSource::hardware);
  // Taking the mute clears both the bypass switch's LED and its state.
  EXPECT_FALSE(assigner.getSwitchLedState(1));
  EXPECT_FALSE(assigner.getSwitchState(H621, 1));
  EXPECT_TRUE(assigner.getSwitchLedState(2));

  assigner.setGlobalSetting(H620, 0, GlobalSettingInfo::mute, -1, nullptr);
  commands.forget();
  commands.bypassMode = 1;
  // {5, 0, 127} is the H620's switch: with the mode at 1 it sets 2, and with the mode already 2 it
  // sets 0.
  assigner.onControlEvent({5, 0, 127}, ControlSource::hardware);
  commands.bypassMode = 2;
  assigner.onControlEvent({5, 0, 127}, ControlSource::hardware);
  EXPECT_EQ(commands.bypassModes(), (std::vector<int>{2, 0}));
}

TEST_F(AssignerTest, PatchSelectLightsTheSwitchesOfThatPatch) {
  assigner.toggleGlobalMode();
  assigner.setGlobalSetting(H621, 1, GlobalSettingInfo::patchSelect, 10, nullptr);
  assigner.setGlobalSetting(H621, 2, GlobalSettingInfo::patchSelect, 10, nullptr);
  assigner.setGlobalSetting(H621, 3, GlobalSettingInfo::patchSelect, 20, nullptr);
  commands.currentProgram = 20;
  assigner.onControlEvent(press(1), ControlSource::hardware);
  EXPECT_EQ(commands.applied(), (std::vector<AppliedCtrl>{{1, nullptr, 0, 10, false}}));
  // Index 0 is SWITCH P, so both patch-10 switches light, while SWITCH 3, set for patch 20, stays
  // dark.
  EXPECT_EQ(assigner.getLedStates(), (std::array<bool, 6>{false, true, true, false, false, false}));
  // The record the switch chose keeps its LEDs; the next record clears them.
  std::vector<std::uint8_t> blank;
  // Fills blank with the current assignments, which are then loaded back twice.
  assigner.saveAssignments(blank);
  assigner.loadAssignments(blank.data(), blank.size());
  EXPECT_TRUE(assigner.getSwitchLedState(1));
  EXPECT_TRUE(assigner.getSwitchLedState(2));
  assigner.loadAssignments(blank.data(), blank.size());
  EXPECT_FALSE(assigner.getSwitchLedState(1));
  // The current patch is not selected again.
  commands.forget();
  commands.currentProgram = 10;
  assigner.onControlEvent(press(2), ControlSource::hardware);
  EXPECT_TRUE(commands.applied().empty());
}

TEST_F(AssignerTest, TapTargetsTapOnEveryPressAndAreNamedTap) {
  NetListItem* item = commands.place(4, 5, 30);
  EXPECT_FALSE(assigner.assignTarget(item, kPedal, 1, H621, 2, true));  // a pedal cannot tap
  ASSERT_TRUE(assigner.assignTarget(item, switchController(2), 1, H621, 2, true));
  // SWITCH 2 is controller 3, so slot 1 is at index 3 * 6 + 1 = 19.
  const AssignInfo info = assigner.getAssignInfos(H621)[static_cast<std::size_t>(switchController(2) * 6 + 1)];
  EXPECT_EQ(info.kind, AssignInfo::kEffectTap);
  EXPECT_TRUE(info.tap);
  EXPECT_EQ(info.names[0], "TAP");
  EXPECT_EQ(info.names[3], "");
  EXPECT_EQ(info.maxPos, 52);
  commands.forget();
  assigner.onControlEvent(press(2), ControlSource::hardware);
  assigner.onControlEvent(release(2), ControlSource::hardware);
  assigner.onControlEvent(press(2), ControlSource::hardware);
  // Every press taps, while the LED still toggles on each press and releases apply nothing.
  ASSERT_EQ(commands.applied().size(), 2u);
  EXPECT_TRUE(commands.applied()[0].tap);
  EXPECT_TRUE(commands.applied()[1].tap);
  EXPECT_EQ(commands.link.leds(), (std::vector<int>{ledOn(2), ledOff(2), ledOn(2)}));
}

TEST_F(AssignerTest, SameTargetTwiceOnOneControllerIsRefused) {
  NetListItem* item = commands.place(4, 2, 30);
  ASSERT_TRUE(assigner.assignTarget(item, switchController(1), 1, H621, 2, false));
  // The same item and parameter in another slot of the same controller is refused; a different
  // parameter, or a different controller, is accepted.
  EXPECT_FALSE(assigner.assignTarget(item, switchController(1), 3, H621, 2, false));
  EXPECT_TRUE(assigner.assignTarget(item, switchController(1), 3, H621, 3, false));
  EXPECT_TRUE(assigner.assignTarget(item, switchController(2), 1, H621, 2, false));
  // One editor message per accepted assignment, and three were accepted.
  EXPECT_EQ(commands.messagesWithId(InstContMesId::asgnInfToAsgnUI), 3);
  // Controller 7, slot 0 and controller 2 of the H620 lie outside what the units offer.
  EXPECT_FALSE(assigner.assignTarget(item, 7, 1, H621, 2, false));
  EXPECT_FALSE(assigner.assignTarget(item, 1, 0, H621, 2, false));
  EXPECT_FALSE(assigner.assignTarget(item, 2, 1, H620, 2, false));
}

TEST_F(AssignerTest, ClearingTheFirstTargetTurnsTheSwitchOff) {
  NetListItem* a = commands.place(1, 5, 10);
  NetListItem* b = commands.place(2, 5, 10);
  ASSERT_TRUE(assigner.assignTarget(a, switchController(1), 2, H621, 0, false));
  ASSERT_TRUE(assigner.assignTarget(b, switchController(1), 4, H621, 0, false));
  assigner.onControlEvent(press(1), ControlSource::hardware);
  assigner.clearAssign(4, H621, switchController(1));  // not the first: stays lit
  EXPECT_TRUE(assigner.getSwitchLedState(1));
  // Slot 2 holds the controller's first target, so clearing it also turns the switch off.
  assigner.clearAssign(2, H621, switchController(1));
  EXPECT_FALSE(assigner.getSwitchLedState(1));
  EXPECT_FALSE(assigner.getSwitchState(H621, 1));
}

TEST_F(AssignerTest, TargetsFollowTheirItemsAndGoneItemsAreCleared) {
  NetListItem* moved = commands.place(1, 5, 10);
  NetListItem* gone = commands.place(2, 5, 10);
  ASSERT_TRUE(assigner.assignTarget(moved, kPedal, 1, H621, 0, false));
  ASSERT_TRUE(assigner.assignTarget(gone, kPedal, 2, H621, 0, false));
  // The fake moves item 1 to chain position 5 and deletes item 2, and updateAssignerTargets picks
  // up both changes.
  commands.move(1, 5);
  commands.remove(2);
  assigner.updateAssignerTargets();
  const auto infos = assigner.getAssignInfos(H621);
  // Pedal slot 1 is index 1 and slot 2 is index 2.
  EXPECT_EQ(infos[1].chainPos, 5);
  EXPECT_FALSE(infos[2].isAssigned());
  EXPECT_EQ(infos[2].chainPos, -1);
}

TEST_F(AssignerTest, GlobalSettingsRecordMapsUnknownFunctionsToNoAssign) {
  GlobalSettingsRecord record;
  const int functions[5] = {1, 5, 7, 0, 9};
  const int patches[5] = {3, 4, 5, 6, 7};
  std::memcpy(record.function, functions, sizeof functions);
  std::memcpy(record.patch, patches, sizeof patches);
  record.functionH620 = 6;
  record.patchH620 = 9;
  record.enable = true;
  assigner.readGlobalSettings(record);
  EXPECT_TRUE(assigner.isGlobalMode());
  const GlobalSettingsRecord written = assigner.writeGlobalSettings();
  // Functions 0 and 9 come back as 8, the no-assignment value, while 1, 5 and 7 are kept.
  EXPECT_EQ(std::vector<int>(written.function, written.function + 5), (std::vector<int>{1, 5, 7, 8, 8}));
  // Only the entry with function 5 keeps its patch; every other patch is written as -1, as is the
  // H620's.
  EXPECT_EQ(std::vector<int>(written.patch, written.patch + 5), (std::vector<int>{-1, 4, -1, -1, -1}));
  EXPECT_EQ(written.functionH620, 6);
  EXPECT_EQ(written.patchH620, -1);
  EXPECT_TRUE(written.enable);
}

}  // namespace
