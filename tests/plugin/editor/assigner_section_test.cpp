// The assigner page headless against the real assigner: its lists filled
// from the assigner's copies and laid out page by page, the rows' drawing
// rules and mouse rules (range handles, clearing, the assign drag, the
// switch functions with their menu and patch picker), the buttons, the
// refreshes the editor hands it, and the unit picture working the assigner.
// The modal loops are answered by the test, which may also close the page
// while one runs.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/core/assigner/Assigner.h"
#include "plugin/core/controller/InstCommandRecords.h"
#include "plugin/core/foundation/YDialogs.h"
#include "plugin/editor/QovJuce_AssignPatch.h"
#include "plugin/editor/QovJuce_UICtrl_Param.h"
#include "plugin/editor/SectionAssigner.h"
#include "tests/plugin/assigner/assigner_fakes.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/editor_instance.h"
#include "tests/support/scripted_controller.h"
#include "tests/support/synthetic_mouse.h"

namespace {

using assigner_test::FakeAssignerController;
using yelt::test::ScriptedController;
namespace cmd = InstCommand;

// Controller indices into the assigner's lists. A parameter row sits at controllerIndex * 6 +
// slot, so SWITCH 1's slot 1 is row 13, and row 12 (slot 0) is SWITCH 1's header, as
// RowsShowWhatTheAssignerHolds reads it.
constexpr int kEffect = 5;  // item kind of an effect
constexpr int kPedal = 0, kSwitch1 = 2, kSwitch3 = 4;

// The hub's link as the page reads it: the identified model.
struct ModelLink : assigner_test::RecordingLink {
  // Only the model is filled in; the rest of the state keeps its defaults. Tests change `model`
  // before open() to pick the unit the page starts on.
  VendorIO::VendorDeviceState deviceState() const override {
    VendorIO::VendorDeviceState state;
    state.model = model;
    return state;
  }
  // Model 2 opens unit 1 with the calibration button shown. Model 0 also opens unit 1, but has
  // nothing to calibrate. Model 1 opens unit 0, with two controllers and one switch.
  int model = 2;
};

// Answers the page's modal loops; `during` runs inside each loop and may
// close the page, which owns these loops: nothing of them is read after it.
struct ScriptedLoops : AssignerModalLoops {
  // The choice is copied before `during` runs, because `during` may destroy the page and with it
  // this object; only the local is read afterwards. A choice of 0 stands for a dismissed menu.
  int showMenu(const juce::PopupMenu&) override {
    ++menus;
    const int choice = menuChoice;
    if (during) during();
    return choice;
  }
  // The row and column are copied before `during` for the same reason as in showMenu. A negative
  // row cancels: neither a cell nor OK is pressed, so the picker answers no patch.
  void runPatchPicker(QovJuce_AssignPatch& picker) override {
    ++pickers;
    const int row = pickRow, column = pickColumn;
    if (during) during();
    if (row < 0) return;
    picker.getTable().selectCell(row, column);
    // The click is handled on the message thread, so the short dispatch loop lets the picker see
    // OK before the page reads its result.
    picker.getOkButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
  }
  // Keeps the raw pointer, so the calibration test can compare it with the fixture's device link.
  void runPedalCalibration(std::shared_ptr<VendorIO::VendorIOLink> link) override {
    calibrations.push_back(link.get());
    if (during) during();
  }
  // menuChoice 0 and pickRow -1 make a fresh object dismiss the menu and cancel the picker. The
  // counters let tests check whether a loop ran at all.
  int menuChoice = 0;
  int pickRow = -1, pickColumn = 0;
  int menus = 0, pickers = 0;
  std::vector<VendorIO::VendorIOLink*> calibrations;
  std::function<void()> during;
};

// Records each alert message and answers true. The fixture installs it for the page's alerts while
// the fixture lives.
struct AlertRecorder : YAlertResponder {
  bool answer(const juce::String& message, bool) override {
    alerts.add(message);
    return true;
  }
  juce::StringArray alerts;
};

// Builds a left-button event at (x, y) in `on`'s coordinates. Drag tests pass the press point as
// `pressedAt`, so each drag event carries where its press began; it defaults to (0, 0).
juce::MouseEvent at(juce::Component& on, int x, int y, juce::Point<int> pressedAt = {}) {
  return yelt::test::mouseEventAt(juce::Point<int>(x, y).toFloat(), juce::ModifierKeys::leftButtonModifier,
                                  pressedAt.toFloat(), &on, true);
}

class AssignerPage : public ::testing::Test {
protected:
  AssignerPage() {
    // With withAssigner false the page gets a null assigner and a failure.
    // WithoutAnAssignerButtonsAndRefreshesDoNothing sets it before open().
    controller.answer(cmd::getAssigner, [this](int, int, void* data) {
      *static_cast<ControlEventAssigner**>(data) = withAssigner ? &assigner : nullptr;
      return withAssigner ? cmd::kSuccess : cmd::kFailure;
    });
    // Uses the aliasing constructor with an empty owner. The pointer points at deviceLink but owns
    // nothing, so the page releasing it never deletes the fixture's member.
    controller.answer(cmd::getVendorIO, [this](int, int, void* data) {
      *static_cast<std::shared_ptr<VendorIO::VendorIOLink>*>(data) =
          std::shared_ptr<VendorIO::VendorIOLink>(std::shared_ptr<void>(), &deviceLink);
      return cmd::kSuccess;
    });
    // Follows core.active, which the connection tests turn off to stand for another instance
    // holding the hardware.
    controller.answer(cmd::isActiveInstance, [this](int, int, void*) { return core.active ? cmd::kSuccess : cmd::kFailure; });
    controller.answer(cmd::getChainItem, [this](int a, int b, void* data) { return core.dispatchCommand(cmd::getChainItem, a, b, 0, data); });
    // Every catalog lookup names "Octave", which getTargetName then shows.
    controller.answer(cmd::findCatalogName, [](int, int, void* data) {
      static_cast<CatalogNameQuery*>(data)->name = "Octave";
      return cmd::kSuccess;
    });
    // Answers 1 or 0 rather than a success code. `stored` makes the rows refuse edits, clears and
    // drags.
    controller.answer(cmd::isStoredPatchCurrent, [this](int, int, void*) { return stored ? 1 : 0; });
    // The switch rows name patches from this copy, so a test changes patchNames before refreshing.
    controller.answer(cmd::getPatchNames, [this](int, int, void* data) {
      *static_cast<juce::StringArray*>(data) = patchNames;
      return cmd::kSuccess;
    });
    setAlertResponder(&alerts);
  }
  // Detaches the recorder before the fixture's members, the recorder included, are destroyed.
  ~AssignerPage() override { setAlertResponder(nullptr); }

  // Keeps a raw pointer to the loops before the page takes ownership of them. Calling open()
  // again, or resetting `section`, destroys the old page and its loops, leaving `loops` pointing
  // at freed memory until the next open().
  void open() {
    auto scripted = std::make_unique<ScriptedLoops>();
    loops = scripted.get();
    section = std::make_unique<SectionAssigner>(controller, std::move(scripted));
  }
  QovJuce_MachineBase& unit() { return section->getCurrentUnit(); }
  // On the controller's page, where the row has its width.
  QovJuce_UICtrl_Param& paramRow(int controllerIndex, int slot) {
    // Scrolls first: each page of the list shows one controller's six rows, and rows off the shown
    // page have empty bounds. The x positions the mouse tests use only land on a row after this.
    // The synchronous notification lays the page out before the row is returned.
    SectionAssigner::paramList(unit()).getScrollBar().setCurrentRangeStart(controllerIndex, juce::sendNotificationSync);
    return static_cast<QovJuce_UICtrl_Param&>(SectionAssigner::paramList(unit()).getRow(controllerIndex * 6 + slot));
  }
  // Not scrolled. Only rows 0 to 2 are shown on the first page, and those are the only ones tests
  // press.
  QovJuce_UICtrl_GlobalSetting& switchRow(int index) { return SectionAssigner::switchList(unit()).getSwitchRow(index); }
  // SWITCH 1's first slot bound to parameter 0 of an effect at position 3.
  NetListItem* assignSwitch1() {
    NetListItem* item = core.place(3, kEffect, 100);
    EXPECT_TRUE(assigner.assignTarget(item, kSwitch1, 1, 1, 0, false));
    // The page holds copies of the assigner's data, so it shows the new binding only after this
    // refresh.
    section->onUpdateAssigner();
    return item;
  }
  // One flag per picture switch, in switch order. Index 1 is SWITCH 1, and this unit has six
  // switches.
  std::vector<bool> pictureLeds() {
    std::vector<bool> lit;
    QovJuce_MachineUI& picture = unit().getPicture();
    for (int i = 0; i < picture.switchCount(); ++i) lit.push_back(picture.getSwitch(i).isLedOn());
    return lit;
  }
  // triggerClick delivers the click asynchronously, so the short dispatch loop runs the button's
  // handler before the test looks at its effect.
  void click(SectionAssigner::ButtonKind kind) { section->getButton(kind).triggerClick(); juce::MessageManager::getInstance()->runDispatchLoopUntil(5); }

  FakeAssignerController core;
  // Built from `core`, so it must be declared after it.
  Assigner assigner{core, core.poster()};
  bool withAssigner = true;
  bool stored = false;
  juce::StringArray patchNames;
  ModelLink deviceLink;
  ScriptedController controller;
  AlertRecorder alerts;
  ScriptedLoops* loops = nullptr;
  // Declared last so it is destroyed first, while the controller, assigner and core it was built
  // against still exist.
  std::unique_ptr<SectionAssigner> section;
};

// ---- units, buttons ----

TEST_F(AssignerPage, OpensOnTheUnitOfTheIdentifiedInterfaceAndTheUnitButtonSwitches) {
  // Per identified model: the unit opened, its controller and switch counts (parameter rows are
  // six per controller), and whether calibration is offered.
  const struct {
    int model, unit, controllers, switches;
    bool calibration;
  } cases[] = {{2, 1, 7, 5, true}, {0, 1, 7, 5, true}, {1, 0, 2, 1, false}};
  for (const auto& c : cases) {
    deviceLink.model = c.model;
    open();
    SCOPED_TRACE(c.model);
    EXPECT_EQ(unit().getUnit(), c.unit);
    EXPECT_EQ(SectionAssigner::paramList(unit()).rowCount(), c.controllers * 6);
    EXPECT_EQ(SectionAssigner::switchList(unit()).rowCount(), c.switches);
    EXPECT_EQ(section->getButton(SectionAssigner::calibrationButton).isVisible(), c.calibration);
    EXPECT_EQ(SectionAssigner::paramList(unit()).listComponent().getParentComponent(), section.get());
    EXPECT_EQ(unit().getPicture().getBounds(), juce::Rectangle<int>(49, 296, 132, 84));
    // The unit not shown has no picture attached to the page.
    EXPECT_EQ(section->getUnit(1 - c.unit).getPicture().getParentComponent(), nullptr);
  }
  // From the M9v's unit to the P3.4e's.
  click(SectionAssigner::unitChangeButton);
  EXPECT_EQ(unit().getUnit(), 1);
  EXPECT_TRUE(section->getButton(SectionAssigner::calibrationButton).isVisible());
  // After switching, the old unit's list is detached and given empty bounds.
  EXPECT_EQ(section->getUnit(0).getParamList().listComponent().getParentComponent(), nullptr);
  EXPECT_EQ(section->getUnit(0).getParamList().listComponent().getBounds(), juce::Rectangle<int>());
}

TEST_F(AssignerPage, ConnectOnTheActiveInstanceChangesNothingElseItTakesTheHardware) {
  open();
  controller.clearRecords();
  click(SectionAssigner::connectButton);
  // The instance is already active, so connecting asks for nothing more.
  EXPECT_TRUE(controller.commandsNumbered(cmd::makeActiveInstance).empty());
  EXPECT_TRUE(assigner.isMachineConnected());

  // Another instance took it: this one is disconnected and not active.
  core.active = false;
  assigner.dropConnection();
  ASSERT_FALSE(assigner.isMachineConnected());
  // Makes the instance active when asked, so the connect path that follows finds the hardware its
  // own.
  controller.answer(cmd::makeActiveInstance, [this](int, int, void*) {
    core.active = true;
    return cmd::kSuccess;
  });
  click(SectionAssigner::connectButton);
  EXPECT_EQ(controller.commandsNumbered(cmd::makeActiveInstance).size(), 1u);
  EXPECT_TRUE(assigner.isMachineConnected());
}

TEST_F(AssignerPage, MidiAndGlobalModeButtonsFollowTheAssigner) {
  open();
  assignSwitch1();
  // The LED is lit on the picture directly, so that turning MIDI control on can be seen to put all
  // six out.
  section->getCurrentUnit().getPicture().getSwitch(1).setLed(true);
  click(SectionAssigner::midiButton);
  EXPECT_TRUE(assigner.isMidiControl());
  EXPECT_TRUE(section->getButton(SectionAssigner::midiButton).getToggleState());
  EXPECT_EQ(pictureLeds(), std::vector<bool>(6, false));
  click(SectionAssigner::midiButton);
  EXPECT_FALSE(assigner.isMidiControl());
  EXPECT_FALSE(section->getButton(SectionAssigner::midiButton).getToggleState());

  click(SectionAssigner::globalModeButton);
  EXPECT_TRUE(assigner.isGlobalMode());
  EXPECT_TRUE(section->getButton(SectionAssigner::globalModeButton).getToggleState());
  // A new page starts in the assigner's states.
  assigner.toggleMidiControl();
  open();
  EXPECT_TRUE(section->getButton(SectionAssigner::midiButton).getToggleState());
  EXPECT_TRUE(section->getButton(SectionAssigner::globalModeButton).getToggleState());
}

TEST_F(AssignerPage, CalibrationRunsForAP34eAndOtherwiseAsksForOne) {
  open();
  click(SectionAssigner::calibrationButton);
  ASSERT_EQ(loops->calibrations.size(), 1u);
  EXPECT_EQ(loops->calibrations[0], &deviceLink);
  EXPECT_TRUE(alerts.alerts.isEmpty());

  // Not identified yet: the P3.4e's unit is shown, but there is nothing to calibrate.
  deviceLink.model = 0;
  click(SectionAssigner::calibrationButton);
  EXPECT_EQ(loops->calibrations.size(), 1u);
  EXPECT_EQ(alerts.alerts, juce::StringArray("Please connect P3.4e."));

  // The page closed while the dialog ran.
  deviceLink.model = 2;
  // The page is destroyed inside the calibration loop. The test passes only if nothing of the page
  // is used after the loop returns.
  loops->during = [this] { section.reset(); };
  section->getButton(SectionAssigner::calibrationButton).triggerClick();
  juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
  EXPECT_EQ(section, nullptr);
}

TEST_F(AssignerPage, WithoutAnAssignerButtonsAndRefreshesDoNothing) {
  // Set before open(), so the page never gets an assigner and each action below must leave the
  // assigner and the controller untouched.
  withAssigner = false;
  open();
  controller.clearRecords();
  for (auto kind : {SectionAssigner::connectButton, SectionAssigner::midiButton, SectionAssigner::globalModeButton})
    click(kind);
  section->onUpdateAssigner();
  section->onActiveInstanceChanged();
  section->showAssignChange(2, 1);
  EXPECT_TRUE(controller.commandsNumbered(cmd::makeActiveInstance).empty());
  EXPECT_FALSE(assigner.isMidiControl());
  EXPECT_FALSE(assigner.isGlobalMode());
}

// ---- lists ----

TEST_F(AssignerPage, ListsShowTheirRowsPageByPage) {
  open();
  // A row counts as shown when it has a visible index of 0 or more.
  auto shown = [](QovJuce_AssignUI& list) {
    std::vector<int> rows;
    for (int i = 0; i < list.rowCount(); ++i)
      if (list.getRow(i).getVisibleIndex() >= 0) rows.push_back(i);
    return rows;
  };
  QovJuce_AssignUIGlobalSetting& switches = SectionAssigner::switchList(unit());
  EXPECT_EQ(shown(switches), (std::vector<int>{0, 1, 2}));
  // Five switch rows, three at a time: a start of 1 shows rows 2 to 4, the last three, not rows 3
  // and 4 alone. Shown rows step 26 pixels though each is 27 high.
  switches.getScrollBar().setCurrentRangeStart(1.0, juce::sendNotificationSync);
  EXPECT_EQ(shown(switches), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(switches.getRow(2).getBounds(), juce::Rectangle<int>(0, 0, 233, 27));
  EXPECT_EQ(switches.getRow(4).getBounds(), juce::Rectangle<int>(0, 52, 233, 27));
  EXPECT_EQ(switches.getRow(0).getBounds(), juce::Rectangle<int>());
  EXPECT_EQ(switches.getRow(0).getParentComponent(), nullptr);

  // The wheel: up goes back, down forward, never past the ends.
  QovJuce_AssignUIParam& params = SectionAssigner::paramList(unit());
  // A negative deltaY is the wheel turned down.
  const juce::MouseWheelDetails down{0.0f, -1.0f, false, false, false}, up{0.0f, 1.0f, false, false, false};
  const juce::MouseEvent over = at(params, 10, 10);
  params.mouseWheelMove(over, up);
  EXPECT_EQ(params.getPage(), 0);
  // Nine steps down from page 0 stop at page 6, the last of seven controllers. That page shows
  // rows 36 to 41, stepping 21 pixels with each row 22 high.
  for (int i = 0; i < 9; ++i) params.mouseWheelMove(over, down);
  EXPECT_EQ(params.getPage(), 6);
  EXPECT_EQ(params.getScrollBar().getCurrentRangeStart(), 6.0);
  EXPECT_EQ(shown(params), (std::vector<int>{36, 37, 38, 39, 40, 41}));
  EXPECT_EQ(params.getRow(41).getBounds(), juce::Rectangle<int>(0, 105, 233, 22));
  params.mouseWheelMove(over, up);
  EXPECT_EQ(shown(params), (std::vector<int>{30, 31, 32, 33, 34, 35}));
  // No wheel while a row drags.
  params.beginRowDrag();
  params.mouseWheelMove(over, up);
  EXPECT_EQ(params.getPage(), 5);
  params.endRowDrag();
  params.getScrollBar().setCurrentRangeStart(1.0, juce::sendNotificationSync);
  EXPECT_EQ(shown(params), (std::vector<int>{6, 7, 8, 9, 10, 11}));
}

TEST_F(AssignerPage, RowsShowWhatTheAssignerHolds) {
  open();
  // Row 12 is controller 2's slot 0, its header.
  EXPECT_EQ(static_cast<QovJuce_UICtrl_Header&>(SectionAssigner::paramList(unit()).getRow(12)).getControllerName(), "SWITCH 1");
  EXPECT_EQ(paramRow(kSwitch1, 1).parameterText(), "NO ASSIGN");
  EXPECT_EQ(switchRow(0).functionText(), "NO ASSIGN");

  assignSwitch1();
  EXPECT_TRUE(paramRow(kSwitch1, 1).isAssigned());
  EXPECT_EQ(paramRow(kSwitch1, 1).parameterText(), "Param 0");
  juce::String name;
  section->getTargetName(3, AssignInfo::kEffect, name);
  EXPECT_EQ(name, "Octave");
  // A tap shows TAP.
  ASSERT_TRUE(assigner.assignTarget(core.place(4, kEffect), kSwitch1, 2, 1, 0, true));
  // Only the named row is refreshed, which is enough for the row read next.
  section->showAssignChange(kSwitch1, 2);
  EXPECT_EQ(paramRow(kSwitch1, 2).parameterText(), "TAP");
  EXPECT_FALSE(paramRow(kSwitch1, 2).isRangeEditable());
}

// Parameter names of 13 characters show whole; 14 become the first 12 plus "...". Patch names of
// 11 show whole; 12 become the first 10 plus "...".
TEST(AssignerRows, LongNamesAreShortened) {
  const struct {
    const char* name;
    const char* shown;
  } parameters[] = {{"ABCDEFGHIJKLM", "ABCDEFGHIJKLM"}, {"ABCDEFGHIJKLMN", "ABCDEFGHIJKL..."}};
  // A listener that does nothing but hand out a controller, enough for a list to build its rows.
  struct NoSection : Assigner_ParamListener {
    int setMinPos(int, int, int, int) override { return 0; }
    int setMaxPos(int, int, int, int) override { return 0; }
    void getTargetName(int, int, juce::String&) override {}
    void getStepText(int, int, int, int, juce::String&) override {}
    void clearTarget(int, int, int) override {}
    EditorControllerLink& getController() override { return controller; }
    ScriptedController controller;
  } section;
  QovJuce_AssignUIParam list(section, 1, 1);
  auto& row = static_cast<QovJuce_UICtrl_Param&>(list.getRow(1));
  for (const auto& c : parameters) {
    AssignInfo info;
    info.kind = AssignInfo::kEffect;
    info.names[0] = c.name;
    row.setAssignInfo(info);
    EXPECT_EQ(row.parameterText(), c.shown);
  }

  const struct {
    const char* name;
    const char* shown;
  } patches[] = {{"ABCDEFGHIJK", "ABCDEFGHIJK"}, {"ABCDEFGHIJKL", "ABCDEFGHIJ..."}};
  struct Names : Assigner_GlobalSettingUIListener {
    // Only patch 7 has a name; any other number answers none.
    std::optional<juce::String> getPatchName(int patch) override {
      return patch == 7 ? std::optional<juce::String>(name) : std::nullopt;
    }
    void setGlobalFunction(int, int, int, int, int*) override {}
    int selectPatch() override { return -1; }
    int showFunctionMenu(const juce::PopupMenu&) override { return 0; }
    juce::String name;
  } names;
  QovJuce_AssignUIGlobalSetting switches(names, 1, 0);
  GlobalSettingInfo info;
  info.function = GlobalSettingInfo::patchSelect;
  info.patchNumber = 7;
  for (const auto& c : patches) {
    names.name = c.name;
    switches.fillGlobalSettings({info});
    EXPECT_EQ(switches.getSwitchRow(0).functionText(), c.shown);
  }
  // No patch chosen, and a number the bank does not hold.
  for (const auto& [patch, shown] : {std::pair{-1, "NO ASSIGN"}, std::pair{200, ""}}) {
    info.patchNumber = patch;
    switches.fillGlobalSettings({info});
    EXPECT_EQ(switches.getSwitchRow(0).functionText(), shown);
  }
}

// ---- parameter rows ----

TEST_F(AssignerPage, MinimumHandleDraggedPastTheEndStopsAt52) {
  open();
  assignSwitch1();
  QovJuce_UICtrl_Param& row = paramRow(kSwitch1, 1);
  // The hover comes first, and is asserted before any press is made.
  row.mouseMove(at(row, 150, 10));
  ASSERT_TRUE(row.isHovering());
  // The maximum handle sits on the minimum's right end at 52: press the minimum's box.
  const juce::Point<int> press{124, 10};
  row.mouseDown(at(row, press.x, press.y, press));
  // Drags from 134 to 204 in steps of 10. The minimum stops at 52, and the assigner already holds
  // 52 before the mouse is released.
  for (int x = 134; x <= press.x + 80; x += 10) row.mouseDrag(at(row, x, 10, press));
  EXPECT_EQ(row.getMinPos(), 52);
  EXPECT_EQ(assigner.getAssignInfos(1)[kSwitch1 * 6 + 1].minPos, 52);
  row.mouseUp(at(row, press.x + 80, 10, press));
  // Back left, down to 0.
  const juce::Point<int> again{122 + 52 + 2, 10};
  row.mouseDown(at(row, again.x, again.y, again));
  row.mouseDrag(at(row, 113, 10, again));
  EXPECT_EQ(row.getMinPos(), 0);
}

// With the stored patch current, the same press and drag leave minPos at 0. A press on the clear
// mark at x 210 keeps the slot bound, and an unbound slot starts no drag.
TEST_F(AssignerPage, StoredPatchCurrentMovesNoHandleClearsNothingAndStartsNoDrag) {
  open();
  assignSwitch1();
  stored = true;
  QovJuce_UICtrl_Param& row = paramRow(kSwitch1, 1);
  row.mouseMove(at(row, 150, 10));
  const juce::Point<int> press{124, 10};
  row.mouseDown(at(row, press.x, press.y, press));
  row.mouseDrag(at(row, 150, 10, press));
  row.mouseUp(at(row, 150, 10, press));
  EXPECT_EQ(assigner.getAssignInfos(1)[kSwitch1 * 6 + 1].minPos, 0);
  row.mouseDown(at(row, 210, 10, {210, 10}));
  EXPECT_TRUE(assigner.getAssignInfos(1)[kSwitch1 * 6 + 1].isAssigned());
  EXPECT_TRUE(row.isAssigned());
  QovJuce_UICtrl_Param& free = paramRow(kSwitch1, 3);
  free.mouseDown(at(free, 210, 10, {210, 10}));
  free.mouseDrag(at(free, 220, 10, {210, 10}));
  EXPECT_EQ(free.getDropComponent(), nullptr);
}

TEST_F(AssignerPage, ClearingASlotUnassignsItAndStartsNoDragInTheSamePress) {
  open();
  assignSwitch1();
  QovJuce_UICtrl_Param& row = paramRow(kSwitch1, 1);
  // Inside a drag container, so that a drag may start (headless, JUCE starts
  // none: the drag under a real pointer is the end-to-end run's).
  struct Container : juce::Component, juce::DragAndDropContainer {} container;
  container.setSize(400, 400);
  container.addAndMakeVisible(*section);
  // The press on the clear mark unbinds the slot, and the drag that follows in the same press
  // makes no drop component.
  row.mouseDown(at(row, 210, 10, {210, 10}));
  EXPECT_FALSE(assigner.getAssignInfos(1)[kSwitch1 * 6 + 1].isAssigned());
  EXPECT_FALSE(row.isAssigned());
  row.mouseDrag(at(row, 220, 10, {210, 10}));
  EXPECT_EQ(row.getDropComponent(), nullptr);
  row.mouseUp(at(row, 220, 10, {210, 10}));
  // The next press drags the slot.
  row.mouseDown(at(row, 210, 10, {210, 10}));
  row.mouseDrag(at(row, 220, 10, {210, 10}));
  AssignerDropComponent* drop = row.getDropComponent();
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(drop->getControllerIndex(), kSwitch1);
  EXPECT_EQ(drop->getSlot(), 1);
  EXPECT_EQ(drop->getMachine(), 1);
  EXPECT_EQ(drop->getSourceComponent(), &row);
  EXPECT_EQ(drop->getCursorKind(), 5);
  EXPECT_FALSE(drop->isVisible());
  EXPECT_EQ(drop->getBounds(), juce::Rectangle<int>(197, 0, 35, 20));
  // Dropped on a control, it binds the slot.
  EXPECT_TRUE(drop->assignTo(core.place(6, kEffect), 1, false));
  EXPECT_TRUE(assigner.getAssignInfos(1)[kSwitch1 * 6 + 1].isAssigned());
  row.mouseUp(at(row, 220, 10, {210, 10}));
  // Detaches the page from the local container, which is destroyed at the end of this test while
  // the fixture's page outlives it.
  container.removeChildComponent(section.get());
}

TEST_F(AssignerPage, ClearingThePedalsTargetLeavesTheSwitchLeds) {
  open();
  NetListItem* item = core.place(3, kEffect, 100);
  ASSERT_TRUE(assigner.assignTarget(item, kPedal, 1, 1, 1, false));
  assignSwitch1();
  // A value of 127 on SWITCH 1 lights its LED once the page is refreshed.
  assigner.onMachineSwitch(1, 1, 127);  // SWITCH 1 on
  section->onUpdateAssigner();
  const std::vector<bool> before = pictureLeds();
  ASSERT_TRUE(before[1]);
  // The pedal's slot 1 is the assigner's entry 1 (0 * 6 + 1). Clearing it must leave every switch
  // LED as it was.
  section->clearTarget(kPedal, 1, 1);
  EXPECT_FALSE(assigner.getAssignInfos(1)[1].isAssigned());
  EXPECT_EQ(pictureLeds(), before);
  // A switch's own LED follows the assigner's.
  section->clearTarget(kSwitch1, 1, 1);
  EXPECT_FALSE(pictureLeds()[1]);
  EXPECT_EQ(pictureLeds()[1], assigner.getSwitchLedState(1));
}

// Counts its life: command 71's references must come back.
struct CountedItem : assigner_test::FakeItem {
  // Destruction sets the caller's flag, so the test can tell when the last reference went.
  explicit CountedItem(bool& gone_) : FakeItem(kEffect, 10), gone(gone_) {}
  ~CountedItem() override { gone = true; }
  bool& gone;
};

TEST_F(AssignerPage, TargetNamesAndStepTextsGiveBackTheirItemReference) {
  open();
  bool gone = false;
  auto* item = new CountedItem(gone);
  // The test's own reference, dropped at the end of the test.
  item->addRef();
  controller.answer(cmd::getChainItem, [item](int, int, void* data) {
    // Each lookup hands the page one more reference, which the page must give back.
    item->addRef();
    *static_cast<TypeLib**>(data) = item;
    return cmd::kSuccess;
  });
  juce::String text;
  for (int i = 0; i < 5; ++i) {
    section->getTargetName(1, AssignInfo::kEffect, text);
    section->getStepText(1, AssignInfo::kEffect, 0, 3, text);
  }
  // Replaces the answer, so no later lookup hands out the item.
  controller.answer(cmd::getChainItem, 0);
  item->release();
  // Destroyed here only if all ten references from the five name and five step-text lookups came
  // back.
  EXPECT_TRUE(gone);
}

// ---- switch rows ----

TEST_F(AssignerPage, SwitchFunctionsFromTheMenuAndThePicker) {
  open();
  // The menu dismissed: nothing.
  loops->menuChoice = 0;
  // A press at x 150 opens the function menu. The press at x 210 further down hits the clear mark.
  switchRow(0).mouseDown(at(switchRow(0), 150, 10));
  EXPECT_EQ(loops->menus, 1);
  EXPECT_EQ(assigner.getGlobalSettingInfos(1)[0].function, GlobalSettingInfo::noAssign);

  loops->menuChoice = GlobalSettingInfo::nextBank;
  switchRow(0).mouseDown(at(switchRow(0), 150, 10));
  EXPECT_EQ(assigner.getGlobalSettingInfos(1)[0].function, GlobalSettingInfo::nextBank);
  EXPECT_EQ(switchRow(0).functionText(), "NEXT BANK");

  // PATCH cancelled in the picker leaves the row as it was.
  loops->menuChoice = GlobalSettingInfo::patchSelect;
  loops->pickRow = -1;
  // The picker opens once and is cancelled, so both the row and the assigner keep NEXT BANK.
  switchRow(0).mouseDown(at(switchRow(0), 150, 10));
  EXPECT_EQ(loops->pickers, 1);
  EXPECT_EQ(switchRow(0).getFunction(), GlobalSettingInfo::nextBank);
  EXPECT_EQ(assigner.getGlobalSettingInfos(1)[0].function, GlobalSettingInfo::nextBank);

  // Patch 5 (row 0, column 5) picked.
  patchNames.clear();
  // 128 names, one per patch. The picker numbers cells row * 8 + column, so row 0, column 5 is
  // patch 5.
  for (int i = 0; i < 128; ++i) patchNames.add("Patch " + juce::String(i));
  loops->pickRow = 0;
  loops->pickColumn = 5;
  switchRow(0).mouseDown(at(switchRow(0), 150, 10));
  EXPECT_EQ(assigner.getGlobalSettingInfos(1)[0].function, GlobalSettingInfo::patchSelect);
  EXPECT_EQ(assigner.getGlobalSettingInfos(1)[0].patchNumber, 5);
  EXPECT_EQ(switchRow(0).functionText(), "Patch 5");

  // Cleared with the mark.
  switchRow(0).mouseDown(at(switchRow(0), 210, 10));
  EXPECT_EQ(assigner.getGlobalSettingInfos(1)[0].function, GlobalSettingInfo::noAssign);
  EXPECT_EQ(switchRow(0).getPatchNumber(), -1);
}

TEST_F(AssignerPage, BypassTakenByAnotherSwitchShowsNoAssignOnTheFirst) {
  open();
  loops->menuChoice = GlobalSettingInfo::bypass;
  switchRow(0).mouseDown(at(switchRow(0), 150, 10));
  ASSERT_EQ(switchRow(0).functionText(), "BYPASS");
  // The menu still answers BYPASS. Giving it to the third switch takes it from the first, in both
  // the row and the assigner.
  switchRow(2).mouseDown(at(switchRow(2), 150, 10));
  EXPECT_EQ(switchRow(2).functionText(), "BYPASS");
  EXPECT_EQ(switchRow(0).functionText(), "NO ASSIGN");
  EXPECT_EQ(assigner.getGlobalSettingInfos(1)[0].function, GlobalSettingInfo::noAssign);
}

TEST_F(AssignerPage, ClosingThePageDuringTheMenuOrThePickerTouchesNothing) {
  open();
  loops->menuChoice = GlobalSettingInfo::mute;
  // The page is destroyed inside the menu loop. The chosen MUTE must not reach the assigner.
  loops->during = [this] { section.reset(); };
  QovJuce_UICtrl_GlobalSetting* row = &switchRow(1);
  row->mouseDown(at(*row, 150, 10));
  EXPECT_EQ(section, nullptr);
  EXPECT_EQ(assigner.getGlobalSettingInfos(1)[1].function, GlobalSettingInfo::noAssign);

  open();
  loops->menuChoice = GlobalSettingInfo::patchSelect;
  loops->pickRow = 0;
  // Here the page is destroyed only once the picker runs, after the menu has already answered
  // PATCH.
  loops->during = [this] {
    if (loops->pickers > 0) section.reset();
  };
  // Taken again because the previous open() replaced every row.
  row = &switchRow(1);
  row->mouseDown(at(*row, 150, 10));
  EXPECT_EQ(section, nullptr);
  EXPECT_EQ(assigner.getGlobalSettingInfos(1)[1].function, GlobalSettingInfo::noAssign);
}

// ---- refreshes ----

TEST_F(AssignerPage, MessagesAndEventsRefreshWhatTheyName) {
  open();
  // Message 14: one row.
  NetListItem* item = core.place(3, kEffect, 100);
  ASSERT_TRUE(assigner.assignTarget(item, kSwitch3, 1, 1, 0, false));
  // The assigner changed but the row was not refreshed, so it still shows its old copy.
  EXPECT_FALSE(paramRow(kSwitch3, 1).isAssigned());
  section->showAssignChange(kSwitch3, 1);
  EXPECT_TRUE(paramRow(kSwitch3, 1).isAssigned());
  // Message 6 (and events 4 and 5): everything, LEDs included.
  ASSERT_TRUE(assigner.assignTarget(item, kSwitch1, 1, 1, 1, false));
  assigner.onMachineSwitch(1, 1, 127);
  section->onUpdateAssigner();
  EXPECT_TRUE(paramRow(kSwitch1, 1).isAssigned());
  EXPECT_TRUE(pictureLeds()[1]);
  // A second 127 puts SWITCH 1's LED out, and the patch-list refresh redraws the LEDs as well.
  assigner.onMachineSwitch(1, 1, 127);
  section->onPatchListChanged();
  EXPECT_FALSE(pictureLeds()[1]);
  // Message 13: the pedal of the unit shown; another unit's is not shown.
  section->showRealtimeInfo({1, true, 0, 64});
  EXPECT_EQ(unit().getPicture().getPedal().getValue(), 64);
  section->showRealtimeInfo({0, true, 0, 100});
  EXPECT_EQ(unit().getPicture().getPedal().getValue(), 64);
}

TEST_F(AssignerPage, AnotherInstanceTakingTheHardwareClearsConnectionLostOnce) {
  open();
  assignSwitch1();
  assigner.onMachineSwitch(1, 1, 127);
  section->onUpdateAssigner();
  ASSERT_TRUE(pictureLeds()[1]);
  core.active = false;
  assigner.dropConnection();
  ASSERT_TRUE(assigner.isConnectionLost());
  // The refresh takes the connection-lost flag, so it is reported once, and puts the LEDs out.
  section->onActiveInstanceChanged();
  EXPECT_FALSE(assigner.isConnectionLost());
  EXPECT_FALSE(pictureLeds()[1]);
  EXPECT_FALSE(assigner.isMachineConnected());
  EXPECT_FALSE(assigner.takeConnectionLost());
}

TEST_F(AssignerPage, TheEditorHandsItsMessagesAndEventsToThePage) {
  yelt::test::StubProcessor processor;
  // The page here is the one the real editor builds, reached through the InstanceEditor calls
  // alone. `open` shadows the fixture's open().
  GuiMain editor(yelt::test::editorInstance(processor, controller));
  auto* page = dynamic_cast<SectionAssigner*>(editor.getAssigner());
  ASSERT_NE(page, nullptr);
  InstanceEditor& open = editor;
  QovJuce_MachineBase& shown = page->getCurrentUnit();
  // Not scrolled: these checks read only whether a row is bound, not where it sits.
  auto row = [&](int controllerIndex, int slot) -> QovJuce_UICtrl_Param& {
    return static_cast<QovJuce_UICtrl_Param&>(SectionAssigner::paramList(shown).getRow(controllerIndex * 6 + slot));
  };
  NetListItem* item = core.place(3, kEffect, 100);
  ASSERT_TRUE(assigner.assignTarget(item, kSwitch3, 1, 1, 0, false));
  open.refreshAssignmentRow(kSwitch3, 1);  // message 14
  EXPECT_TRUE(row(kSwitch3, 1).isAssigned());
  ASSERT_TRUE(assigner.assignTarget(item, kSwitch1, 1, 1, 1, false));
  open.refreshAssigner();  // message 6, event 4
  EXPECT_TRUE(row(kSwitch1, 1).isAssigned());
  open.showLiveControlValue({1, true, 0, 90});  // message 13
  EXPECT_EQ(shown.getPicture().getPedal().getValue(), 90);

  // Message 4 (event 5's new bank folder): the switch rows name the new bank's patches.
  patchNames = {"Old", "Old 1"};
  // Switch 1 (row 0) is set to patch 1, which the refresh names from the old list.
  assigner.setGlobalSetting(1, 1, GlobalSettingInfo::patchSelect, 1, nullptr);
  open.refreshAssigner();
  auto& switch1 = SectionAssigner::switchList(shown).getSwitchRow(0);
  EXPECT_EQ(switch1.functionText(), "Old 1");
  patchNames = {"New", "New 1"};
  assigner.setGlobalSetting(1, 1, GlobalSettingInfo::patchSelect, 0, nullptr);
  // The same row object is read across the refresh, and now names its patch from the new list.
  open.refreshPatchList();
  EXPECT_EQ(switch1.getPatchNumber(), 0);
  EXPECT_EQ(switch1.functionText(), "New");

  // Event 1.
  core.active = false;
  assigner.dropConnection();
  open.refreshAssignerButtons();
  EXPECT_FALSE(assigner.isConnectionLost());
}

// ---- the picture ----

TEST_F(AssignerPage, PictureSwitchesAndPedalWorkTheAssigner) {
  open();
  NetListItem* item = assignSwitch1();
  ASSERT_TRUE(assigner.assignTarget(item, kPedal, 1, 1, 1, false));
  // Clears the fake's records, so the applied changes and LEDs checked below come only from the
  // picture.
  core.forget();
  QovJuce_MachineSwitch& switch1 = unit().getPicture().getSwitch(1);
  // A click on SWITCH 1 toggles it on: the assigner and the picture light the LED, the link gets
  // one LED message, and SWITCH 1's slot applies parameter 0.
  switch1.mouseDown(at(switch1, 5, 5));
  switch1.mouseUp(at(switch1, 5, 5));
  EXPECT_TRUE(assigner.getSwitchLedState(1));
  EXPECT_TRUE(switch1.isLedOn());
  EXPECT_EQ(core.link.leds(), (std::vector<int>{0x007F}));
  ASSERT_EQ(core.applied().size(), 1u);
  EXPECT_EQ(core.applied()[0].param, 0);

  QovJuce_MachinePedal& pedal = unit().getPicture().getPedal();
  // A drag from y 100 to 0 moves the pedal, which applies parameter 1 once: the pedal's slot was
  // bound to parameter 1 above.
  pedal.mouseDrag(at(pedal, 10, 100));
  pedal.mouseDrag(at(pedal, 10, 0));
  ASSERT_EQ(core.applied().size(), 2u);
  EXPECT_EQ(core.applied()[1].param, 1);
}

}  // namespace
