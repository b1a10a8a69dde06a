/*
 * Builds the two unit pictures: a background, a pedal at fixed bounds and switches kept in the
 * order they were added. The picture is itself the control listener of its pedal and switches. It
 * forwards their events to the section's UI listener, adding its unit number. The H620 lights its
 * single LED from mouse and hardware events. The H621 shows whatever LED states the listener
 * returns or the live event brings.
 */
#include "plugin/editor/QovJuce_MachineUI.h"

#include "plugin/core/device/VendorUnits.h"
#include "plugin/editor/EditorArtwork.h"

namespace {

const juce::Rectangle<int> kPedalBounds{83, 24, 42, 55};

}  // namespace

QovJuce_MachineUI::QovJuce_MachineUI(Assigner_MachineUIListner& uiListener, const char* backgroundName)
    : listener(uiListener), background(EditorArtwork::image(backgroundName)) {
  setSize(133, 84);
  // The picture passes itself as the pedal's control listener, so pedalMoved below hears the
  // drags.
  pedal = std::make_unique<QovJuce_MachinePedal>(*this);
  pedal->setBounds(kPedalBounds);
  addAndMakeVisible(*pedal);
}

QovJuce_MachineUI::~QovJuce_MachineUI() = default;

// Each switch's index should equal its position in switches, since setSwitchLed and showLeds
// address switches by position.
void QovJuce_MachineUI::addSwitch(int index, juce::Rectangle<int> bounds, const char* ledOn, const char* ledOff) {
  auto button = std::make_unique<QovJuce_MachineSwitch>(*this, index, EditorArtwork::image(ledOn),
                                                        EditorArtwork::image(ledOff));
  button->setBounds(bounds);
  addAndMakeVisible(*button);
  switches.push_back(std::move(button));
}

void QovJuce_MachineUI::paint(juce::Graphics& g) { g.drawImageAt(background, 0, 0); }

// ---- H620 ----

QovJuce_MachineUI_H620::QovJuce_MachineUI_H620(Assigner_MachineUIListner& uiListener)
    : QovJuce_MachineUI(uiListener, "machine_h620.png") {
  addSwitch(0, {17, 24, 38, 52}, "machine_led_big_on.png", "machine_led_big_off.png");
}

void QovJuce_MachineUI_H620::showRealtime(const RTMInf& info, const std::optional<LedStates>&) {
  if (info.pedal) {
    pedal->setValue(info.value);
    return;
  }
  // Any switch event with a nonzero value lights the single LED; zero turns it off.
  switches[0]->setLed(info.value != 0);
}

void QovJuce_MachineUI_H620::switchPressed(int index) {
  listener.switchPressed(index, VendorUnits::kMachineH620);
  // While the switch is held its own press has already lit it, so this set only matters when the
  // press did not come from that switch.
  switches[0]->setLed(true);
}

void QovJuce_MachineUI_H620::switchReleased(int index) {
  listener.switchReleased(index, VendorUnits::kMachineH620);
  switches[0]->setLed(false);
}

void QovJuce_MachineUI_H620::pedalMoved(int value) { listener.pedalMoved(value, VendorUnits::kMachineH620); }

// ---- H621 ----

QovJuce_MachineUI_H621::QovJuce_MachineUI_H621(Assigner_MachineUIListner& uiListener)
    : QovJuce_MachineUI(uiListener, "machine_h621.png") {
  // SWITCH P takes index 0 and the smaller LED images. The loop gives SWITCH 1..5 indices 1..5 at
  // 22 x 22.
  addSwitch(0, {81, 16, 11, 11}, "machine_led_p_on.png", "machine_led_p_off.png");
  const juce::Point<int> corners[] = {{6, 45}, {32, 45}, {58, 45}, {16, 17}, {46, 17}};
  int index = 1;
  for (const auto corner : corners)
    addSwitch(index++, {corner.x, corner.y, 22, 22}, "machine_led_on.png", "machine_led_off.png");
}

void QovJuce_MachineUI_H621::showRealtime(const RTMInf& info, const std::optional<LedStates>& ledStates) {
  if (info.pedal) {
    pedal->setValue(info.value);
    return;
  }
  showLeds(ledStates);
}

void QovJuce_MachineUI_H621::setSwitchLed(int index, bool state) {
  if (index == -1) {
    for (auto& button : switches) button->setLed(state);
  } else if (index >= 0 && index < switchCount()) {
    switches[static_cast<std::size_t>(index)]->setLed(state);
  }
}

void QovJuce_MachineUI_H621::showLeds(const std::optional<LedStates>& ledStates) {
  if (!ledStates) return;
  // Switch i takes state i by position. An empty optional leaves every LED as it is, and a held
  // switch ignores its entry.
  for (int i = 0; i < switchCount(); ++i) switches[static_cast<std::size_t>(i)]->setLed((*ledStates)[static_cast<std::size_t>(i)]);
}

void QovJuce_MachineUI_H621::switchPressed(int index) {
  showLeds(listener.switchPressed(index, VendorUnits::kMachineH621));
}

void QovJuce_MachineUI_H621::switchReleased(int index) {
  showLeds(listener.switchReleased(index, VendorUnits::kMachineH621));
}

void QovJuce_MachineUI_H621::pedalMoved(int value) { listener.pedalMoved(value, VendorUnits::kMachineH621); }
