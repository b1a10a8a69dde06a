// The pictures of the two hardware units: a background with the unit's
// switches (LEDs) and its pedal, live from the hardware and workable with
// the mouse. The H620 has one big switch, the H621 SWITCH P and SWITCH 1..5.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/core/controller/InstContMesBase.h"
#include "plugin/editor/Assigner_MachineCtrlListner.h"
#include "plugin/editor/Assigner_MachineUIListner.h"
#include "plugin/editor/QovJuce_MachinePedal.h"
#include "plugin/editor/QovJuce_MachineSwitch.h"

class QovJuce_MachineUI : public juce::Component, public Assigner_MachineCtrlListner {
public:
  using LedStates = Assigner_MachineUIListner::LedStates;

  ~QovJuce_MachineUI() override;

  // A pedal event moves the pedal; a switch event shows the LEDs.
  virtual void showRealtime(const RTMInf& info, const std::optional<LedStates>& ledStates) = 0;
  virtual void setSwitchLed(int index, bool state) = 0;

  QovJuce_MachinePedal& getPedal() { return *pedal; }
  int switchCount() const { return static_cast<int>(switches.size()); }
  QovJuce_MachineSwitch& getSwitch(int index) { return *switches[static_cast<std::size_t>(index)]; }

  void paint(juce::Graphics& g) override;

protected:
  QovJuce_MachineUI(Assigner_MachineUIListner& listener, const char* background);
  void addSwitch(int index, juce::Rectangle<int> bounds, const char* ledOn, const char* ledOff);

  Assigner_MachineUIListner& listener;
  std::unique_ptr<QovJuce_MachinePedal> pedal;
  std::vector<std::unique_ptr<QovJuce_MachineSwitch>> switches;

private:
  const juce::Image background;
};

class QovJuce_MachineUI_H620 : public QovJuce_MachineUI {
public:
  explicit QovJuce_MachineUI_H620(Assigner_MachineUIListner& listener);

  void showRealtime(const RTMInf& info, const std::optional<LedStates>& ledStates) override;
  // The H620's LED follows the mouse and the hardware events only.
  void setSwitchLed(int, bool) override {}

  void switchPressed(int index) override;
  void switchReleased(int index) override;
  void pedalMoved(int value) override;
};

class QovJuce_MachineUI_H621 : public QovJuce_MachineUI {
public:
  explicit QovJuce_MachineUI_H621(Assigner_MachineUIListner& listener);

  void showRealtime(const RTMInf& info, const std::optional<LedStates>& ledStates) override;
  // Index -1 sets every switch.
  void setSwitchLed(int index, bool state) override;

  void switchPressed(int index) override;
  void switchReleased(int index) override;
  void pedalMoved(int value) override;

private:
  void showLeds(const std::optional<LedStates>& ledStates);
};
