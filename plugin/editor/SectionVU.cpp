/*
 * Drives the VU section from controller commands. A 20 ms tick reads the output level and moves
 * the needle toward it. Each button click sends one command, sets the clicked button to the
 * opposite state, then reads the stored-patch flag and the bypass mode back, so the three buttons
 * show what the controller holds.
 */
#include "plugin/editor/SectionVU.h"

#include <algorithm>

#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/EditorButtons.h"

namespace {

// Values sent and read with the bypass-mode commands.
enum BypassMode : int { normal = 0, bypassed = 1, muted = 2 };

std::unique_ptr<juce::DrawableButton> vuButton(const char* name, const juce::String& picture, int radioGroup,
                                               juce::Rectangle<int> bounds) {
  auto button = makeOffOnButton(name, EditorArtwork::image(picture + "_off.png"), EditorArtwork::image(picture + "_on.png"));
  button->setRadioGroupId(radioGroup);
  button->setBounds(bounds);
  return button;
}

void show(juce::DrawableButton& button, bool on) {
  // Only a real change is written and repainted, so refreshes that find nothing new draw nothing.
  if (button.getToggleState() == on) return;
  button.setToggleState(on, juce::dontSendNotification);
  button.repaint();
}

}  // namespace

SectionVU::SectionVU(EditorControllerLink& instanceController) : QOVComponent(instanceController) {
  meter = std::make_unique<VUMeter>();
  // The meter's floor comes from the controller once, at construction.
  meter->setFloor(controller.dispatchCommand(InstCommand::getMeterFloor, 0, 0, 0, nullptr));
  meter->setBounds(0, 0, 144, 153);
  addAndMakeVisible(*meter);
  bypass = vuButton("QOV_VU_BYPASS", "vu_bypass", 32000, {5, 148, 74, 28});
  mute = vuButton("QOV_VU_MUTE", "vu_mute", 32001, {74, 148, 74, 28});
  stored = vuButton("QOV_VU_ORIGINAL", "vu_original", 32002, {6, 172, 137, 28});
  for (auto* button : {bypass.get(), mute.get(), stored.get()}) {
    button->addListener(this);
    addAndMakeVisible(*button);
  }
  startTimer(kTickMs);
}

SectionVU::~SectionVU() {
  stopTimer();
  for (auto* button : {bypass.get(), mute.get(), stored.get()}) button->removeListener(this);
}

void SectionVU::timerCallback() {
  if (!meter) return;
  float level = -1.0f;
  controller.dispatchCommand(InstCommand::readVuLevel, 0, 0, 0, &level);
  // Negative: no block measured since the last read.
  if (level < 0.0f) return;
  // Levels above 1 are clamped, so the needle never aims past full scale.
  meter->setTarget(std::min(level, 1.0f));
  meter->stepNeedle();
}

void SectionVU::buttonClicked(juce::Button* button) {
  auto* clicked = dynamic_cast<juce::DrawableButton*>(button);
  if (!clicked) return;
  const bool on = clicked->getToggleState();
  // A lit button sends normal, switching its mode off, and a dark one sends its own mode; with
  // bypass lit, a mute click sends muted, and the read-back then shows bypass dark.
  if (clicked == bypass.get())
    controller.dispatchCommand(InstCommand::setBypassMode, on ? normal : bypassed, 0, 0, nullptr);
  else if (clicked == mute.get())
    controller.dispatchCommand(InstCommand::setBypassMode, on ? normal : muted, 0, 0, nullptr);
  else if (clicked == stored.get())
    controller.dispatchCommand(InstCommand::selectStoredPatch, on ? 0 : 1, 0, 0, nullptr);
  else
    return;
  clicked->setToggleState(!on, juce::dontSendNotification);
  clicked->repaint();
  refreshFromController();
}

void SectionVU::refreshFromController() {
  const bool storedCurrent = controller.dispatchCommand(InstCommand::isStoredPatchCurrent, 0, 0, 0, nullptr) != 0;
  const int mode = controller.dispatchCommand(InstCommand::getBypassMode, 0, 0, 0, nullptr);
  if (stored) show(*stored, storedCurrent);
  if (bypass) show(*bypass, mode == bypassed);
  if (mute) show(*mute, mode == muted);
}
