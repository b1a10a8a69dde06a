/*
 * Runs the assignment page. The constructor builds the five buttons and both unit views, then
 * picks the unit that matches the connected device. Most calls fetch the instance's assigner anew
 * by command and return quietly when none comes back. They then pass button clicks and unit-view
 * callbacks on to that assigner and push its lists and LED states back into the shown unit. Patch
 * picking, menus and pedal calibration go through the loops object, which the constructor takes
 * from its caller or makes itself.
 */
#include "plugin/editor/SectionAssigner.h"

#include "plugin/core/controller/InstCommandRecords.h"
#include "plugin/core/foundation/YDialogs.h"
#include "plugin/core/graph/TypeLib.h"
#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/EditorButtons.h"
#include "plugin/editor/QovJuce_AssignPatch.h"
#include "plugin/editor/QovJuce_MachineH620.h"
#include "plugin/editor/QovJuce_MachineH621.h"

namespace cmd = InstCommand;

namespace {

// Command 71 adds a reference for its caller: held here and released once.
struct ChainItem {
  // The chain item at chainPos, for the part chosen from kind, is written into item; if the
  // command writes nothing, item stays null, and callers and the destructor check for that.
  ChainItem(InstCommandDispatcher& controller, int chainPos, int kind) {
    controller.dispatchCommand(cmd::getChainItem, chainPos, AssignInfo::partSelector(kind), 0, &item);
  }
  // Releases the one reference command 71 added, and only when an item came back.
  ~ChainItem() {
    if (item) item->release();
  }
  // Copying is deleted so that the single reference can never be released twice.
  ChainItem(const ChainItem&) = delete;
  ChainItem& operator=(const ChainItem&) = delete;
  TypeLib* item = nullptr;
};

}  // namespace

SectionAssigner::SectionAssigner(EditorControllerLink& link, std::unique_ptr<AssignerModalLoops> modalLoops)
    : QOVComponent(link), loops(modalLoops ? std::move(modalLoops) : std::make_unique<JuceAssignerModalLoops>()) {
  background = EditorArtwork::image("assigner_back.png");
  setSize(325, 402);

  const juce::Image unitImage = EditorArtwork::image("assigner_machine.png");
  buttons[unitChangeButton] = makePushButton("ASSIGNER_MACHINE_CHANGE", unitImage, unitImage);
  buttons[unitChangeButton]->setBounds(180, 289, 12, 17);

  connectOn = EditorArtwork::image("assigner_connect_on.png");
  connectOff = EditorArtwork::image("assigner_connect_off.png");
  // Both states start with the off picture; updateConnectButton swaps in the right one after every
  // slot is filled.
  buttons[connectButton] = makeOffOnButton("ASSIGNER_CONNECT", connectOff, connectOff);
  buttons[connectButton]->setBounds(181, 328, 60, 27);

  buttons[midiButton] = makeOffOnButton("ASSIGNER_MIDI", EditorArtwork::image("assigner_midi_off.png"),
                                        EditorArtwork::image("assigner_midi_on.png"));
  buttons[midiButton]->setBounds(249, 328, 60, 27);

  buttons[calibrationButton] = makePushButton("ASSIGNER_CALIBRATION", EditorArtwork::image("assigner_calibration.png"),
                                              EditorArtwork::image("assigner_calibration_pressed.png"));
  buttons[calibrationButton]->setBounds(177, 360, 131, 28);

  auto globalMode = std::make_unique<juce::ToggleButton>();
  globalMode->setColour(juce::ToggleButton::tickDisabledColourId, juce::Colour::fromRGB(211, 211, 211));
  globalMode->setBounds(246, 179, 19, 19);
  buttons[globalModeButton] = std::move(globalMode);

  // Every slot must be filled above, since this loop dereferences each button without a check.
  for (auto& button : buttons) {
    button->addListener(this);
    addAndMakeVisible(*button);
  }
  updateConnectButton();
  updateModeButtons();

  // Both views live as long as the page; switching units only changes which one current points at
  // and which one is shown.
  h621 = std::make_unique<QovJuce_MachineH621>(*this, *this);
  h620 = std::make_unique<QovJuce_MachineH620>(*this, *this);
  // current must point at a view before selectMachineForDevice, because selectMachine hides
  // current first; without a device link the page stays on unit 1.
  current = h621.get();
  selectMachineForDevice();
}

// Listeners are detached here; the buttons themselves go when the array member is destroyed after
// this body.
SectionAssigner::~SectionAssigner() {
  for (auto& button : buttons) button->removeListener(this);
}

// The result is null both when the command leaves found empty and when the object is not an
// Assigner.
Assigner* SectionAssigner::assigner() {
  ControlEventAssigner* found = nullptr;
  controller.dispatchCommand(cmd::getAssigner, 0, 0, 0, &found);
  return dynamic_cast<Assigner*>(found);
}

// The link comes back empty when the controller has no vendor I/O to report.
std::shared_ptr<VendorIO::VendorIOLink> SectionAssigner::deviceLink() {
  std::shared_ptr<VendorIO::VendorIOLink> link;
  controller.dispatchCommand(cmd::getVendorIO, 0, 0, 0, &link);
  return link;
}

// Only kSuccess counts as active; any other result reads as inactive.
bool SectionAssigner::isActiveInstance() {
  return controller.dispatchCommand(cmd::isActiveInstance, 0, 0, 0, nullptr) == cmd::kSuccess;
}

void SectionAssigner::updateConnectButton() {
  // One picture serves both button states, so the button's look follows whether this instance is
  // active, not its toggle state.
  const juce::Image& image = isActiveInstance() ? connectOn : connectOff;
  setOffOnImages(static_cast<juce::DrawableButton&>(*buttons[connectButton]), image, image);
}

void SectionAssigner::updateModeButtons() {
  Assigner* a = assigner();
  if (!a) return;
  // dontSendNotification keeps these updates from coming back through buttonClicked.
  buttons[midiButton]->setToggleState(a->isMidiControl(), juce::dontSendNotification);
  buttons[globalModeButton]->setToggleState(a->isGlobalMode(), juce::dontSendNotification);
}

void SectionAssigner::selectMachineForDevice() {
  const std::shared_ptr<VendorIO::VendorIOLink> link = deviceLink();
  if (!link) return;
  // An interface not identified yet shows the P3.4e's unit.
  selectMachine(link->deviceState().model == 1 ? 0 : 1);
}

// A unit number other than 0 or 1 leaves current as it is, but still shows and refills it. The
// calibration button is shown only for unit 1.
void SectionAssigner::selectMachine(int unit) {
  current->show(false, *this);
  if (unit == 1) {
    current = h621.get();
    buttons[calibrationButton]->setVisible(true);
  } else if (unit == 0) {
    current = h620.get();
    buttons[calibrationButton]->setVisible(false);
  }
  current->show(true, *this);
  refreshFromAssigner();
  repaint();
}

void SectionAssigner::refreshFromAssigner() {
  Assigner* a = assigner();
  if (!a) return;
  // Lists first, then LEDs, both read from the same assigner.
  current->refreshLists(*a);
  current->setLeds(a->getLedStates());
}

void SectionAssigner::showAssignChange(int controllerIndex, int slot) {
  if (Assigner* a = assigner()) current->refreshRow(*a, controllerIndex, slot);
}

void SectionAssigner::showRealtimeInfo(const RTMInf& info) {
  Assigner* a = assigner();
  // Realtime info meant for the unit not on show is dropped.
  if (a && info.unit == current->getUnit()) current->showRealtime(*a, info);
}

void SectionAssigner::onActiveInstanceChanged() {
  Assigner* a = assigner();
  if (!a) return;
  updateConnectButton();
  // Any change of the active instance marks the machine as disconnected. LEDs are redrawn only
  // when takeConnectionLost reports a lost connection.
  a->setMachineConnected(false);
  if (a->takeConnectionLost()) current->setLeds(a->getLedStates());
}

void SectionAssigner::paint(juce::Graphics& g) { g.drawImageAt(background, 0, 0); }

// ---- buttons ----

void SectionAssigner::buttonClicked(juce::Button* button) {
  // With no assigner every button is ignored, calibration included.
  Assigner* a = assigner();
  if (!a) return;
  if (button == buttons[unitChangeButton].get()) {
    // Flips the unit: from the H621 view to unit 0, from any other view to unit 1. Switch states
    // are reset after the new view is shown.
    selectMachine(current == h621.get() ? 0 : 1);
    a->resetSwitchStates();
  } else if (button == buttons[connectButton].get()) {
    connect();
  } else if (button == buttons[midiButton].get()) {
    toggleMidi();
  } else if (button == buttons[globalModeButton].get()) {
    // The toggle is read back from the assigner, not assumed, so the tick matches the stored mode.
    a->toggleGlobalMode();
    buttons[globalModeButton]->setToggleState(a->isGlobalMode(), juce::dontSendNotification);
    current->setLeds(a->getLedStates());
  } else if (button == buttons[calibrationButton].get()) {
    calibrate();
  }
}

void SectionAssigner::connect() {
  // Nothing happens if this instance is already the active one.
  if (isActiveInstance()) return;
  Assigner* a = assigner();
  // The instance is made active first, then the machine is marked connected, and only then are the
  // LEDs and the connect picture refreshed from the new state.
  controller.dispatchCommand(cmd::makeActiveInstance, 0, 0, 0, nullptr);
  a->setMachineConnected(true);
  current->setLeds(a->getLedStates());
  updateConnectButton();
}

void SectionAssigner::toggleMidi() {
  Assigner* a = assigner();
  a->toggleMidiControl();
  buttons[midiButton]->setToggleState(a->isMidiControl(), juce::dontSendNotification);
  // Index -1 addresses every switch, so all switch LEDs go off after MIDI control is toggled.
  current->setSwitchLed(-1, false);
}

void SectionAssigner::calibrate() {
  std::shared_ptr<VendorIO::VendorIOLink> link = deviceLink();
  // Calibration needs a link whose device reports model 2; anything else, or no link at all, shows
  // the alert and stops.
  if (!link || link->deviceState().model != 2) {
    showAlert(kNoP34e);
    return;
  }
  // The page is raised before the link is handed over to the calibration loop.
  toFront(false);
  loops->runPedalCalibration(std::move(link));
}

// ---- the unit picture ----

std::optional<Assigner_MachineUIListner::LedStates> SectionAssigner::runSwitch(int index, int unit, int value) {
  // A press sends 127 and a release sends 0 to the assigner. LED states are returned only for unit
  // 1; other units and a missing assigner give nullopt.
  Assigner* a = assigner();
  if (!a) return std::nullopt;
  a->onMachineSwitch(unit, index, value);
  if (unit != 1) return std::nullopt;
  return a->getLedStates();
}

std::optional<Assigner_MachineUIListner::LedStates> SectionAssigner::switchPressed(int index, int unit) {
  return runSwitch(index, unit, 127);
}

std::optional<Assigner_MachineUIListner::LedStates> SectionAssigner::switchReleased(int index, int unit) {
  return runSwitch(index, unit, 0);
}

void SectionAssigner::pedalMoved(int value, int unit) {
  if (Assigner* a = assigner()) a->onMachinePedal(unit, value);
}

// ---- the rows ----

int SectionAssigner::setMinPos(int controllerIndex, int slot, int position, int unit) {
  Assigner* a = assigner();
  // The assigner takes the unit first and the slot last, unlike this callback's order. Without an
  // assigner the result is 0.
  return a ? a->setAssignMinPos(unit, controllerIndex, position, slot) : 0;
}

int SectionAssigner::setMaxPos(int controllerIndex, int slot, int position, int unit) {
  Assigner* a = assigner();
  return a ? a->setAssignMaxPos(unit, controllerIndex, position, slot) : 0;
}

void SectionAssigner::getTargetName(int chainPos, int kind, juce::String& text) {
  text = {};
  CatalogNameQuery query;
  {
    const ChainItem chained(controller, chainPos, kind);
    if (!chained.item) return;
    query.type = juce::String(chained.item->getTypeName());
  }
  controller.dispatchCommand(cmd::findCatalogName, 0, 0, 0, &query);
  text = query.name;
}

void SectionAssigner::getStepText(int chainPos, int kind, int param, int step, juce::String& text) {
  const ChainItem chained(controller, chainPos, kind);
  // With no item at the chain position the text is empty.
  text = chained.item ? juce::String(chained.item->getStepText(param, step)) : juce::String();
}

void SectionAssigner::clearTarget(int controllerIndex, int slot, int unit) {
  Assigner* a = assigner();
  if (!a) return;
  // clearAssign's arguments come as slot, unit, controller, unlike this callback's order.
  a->clearAssign(slot, unit, controllerIndex);
  // A pedal (controller 0) has no LED; -1 would mean every switch.
  current->showControllerLed(*a, controllerIndex);
}

std::optional<juce::String> SectionAssigner::getPatchName(int patch) {
  juce::StringArray names;
  controller.dispatchCommand(cmd::getPatchNames, 0, 0, 0, &names);
  // An index outside the name list gives nullopt; for example, patch 5 with 3 names, or any
  // negative index.
  if (patch < 0 || patch >= names.size()) return std::nullopt;
  return names[patch];
}

void SectionAssigner::setGlobalFunction(int switchNumber, int function, int patch, int unit, int* clearedSwitch) {
  Assigner* a = assigner();
  if (!a) return;
  // clearedSwitch is passed straight through for the assigner to fill; the LEDs are redrawn
  // afterwards, since a setting change can move them.
  a->setGlobalSetting(unit, switchNumber, function, patch, clearedSwitch);
  current->setLeds(a->getLedStates());
}

int SectionAssigner::selectPatch() {
  // The picker lives on this stack frame. The SafePointer tells whether the page survived the
  // modal loop; if it was destroyed, -1 is returned without touching any member.
  QovJuce_AssignPatch picker(controller);
  const SafePointer<SectionAssigner> self(this);
  loops->runPatchPicker(picker);
  if (!self) return -1;
  toFront(false);
  return picker.result();
}

int SectionAssigner::showFunctionMenu(const juce::PopupMenu& menu) { return loops->showMenu(menu); }

std::unique_ptr<QovJuce_MachineParamList> SectionAssigner::makeParamList(int controllers, int unit) {
  // These concrete types are what paramList and switchList cast back to, so the two must stay in
  // step.
  return std::make_unique<QovJuce_AssignUIParam>(*this, controllers, unit);
}

std::unique_ptr<QovJuce_MachineSettingList> SectionAssigner::makeSettingList(int switches, int unit) {
  return std::make_unique<QovJuce_AssignUIGlobalSetting>(*this, switches, unit);
}

QovJuce_AssignUIParam& SectionAssigner::paramList(QovJuce_MachineBase& unit) {
  // The static_cast is valid only for units whose lists were made by this page's makeParamList and
  // makeSettingList.
  return static_cast<QovJuce_AssignUIParam&>(unit.getParamList());
}

QovJuce_AssignUIGlobalSetting& SectionAssigner::switchList(QovJuce_MachineBase& unit) {
  return static_cast<QovJuce_AssignUIGlobalSetting&>(unit.getSettingList());
}
