// The editor's assignment page (tab 2): one hardware unit at a time, with
// its controller list, its switch list and its picture; the buttons that
// change the unit, make this instance the active one, hand control to host
// MIDI, toggle global mode and open the pedal calibration. Every assignment
// lives in the instance's assigner (command 67); the page reads its copies
// and calls its editor operations. Without an assigner nothing happens.
//
// Message thread only. Hardware changes reach the page as controller
// messages and instance events. The menu, picker and calibration run modal
// loops; after each the page checks that it still exists.
#pragma once

#include <array>
#include <memory>

#include "plugin/editor/AssignerModalLoops.h"
#include "plugin/editor/Assigner_GlobalSettingUIListener.h"
#include "plugin/editor/Assigner_ParamListener.h"
#include "plugin/editor/QovJuce_AssignUIGlobalSetting.h"
#include "plugin/editor/QovJuce_AssignUIParam.h"
#include "plugin/editor/QovJuce_MachineBase.h"
#include "plugin/editor/QOVComponent.h"

class SectionAssigner : public QOVComponent,
                        private juce::Button::Listener,
                        public Assigner_MachineUIListner,
                        public Assigner_ParamListener,
                        public Assigner_GlobalSettingUIListener,
                        public QovJuce_MachineListMaker {
public:
  enum ButtonKind { unitChangeButton, connectButton, midiButton, calibrationButton, globalModeButton, buttonCount };
  static constexpr const char* kNoP34e = "Please connect P3.4e.";

  // Without loops given, JUCE's.
  explicit SectionAssigner(EditorControllerLink& controller, std::unique_ptr<AssignerModalLoops> loops = nullptr);
  ~SectionAssigner() override;

  // Unit 0 (H620) for an M9v, else unit 1 (H621); nothing without a link.
  void selectMachineForDevice();
  void selectMachine(int unit);
  void refreshFromAssigner();
  void onUpdateAssigner() { refreshFromAssigner(); }
  void onPatchListChanged() { refreshFromAssigner(); }
  void showAssignChange(int controller, int slot);
  void showRealtimeInfo(const RTMInf& info);
  void onActiveInstanceChanged();

  QovJuce_MachineBase& getCurrentUnit() { return *current; }
  QovJuce_MachineBase& getUnit(int unit) { return unit == 1 ? *h621 : *h620; }
  // The lists of a unit as this page made them.
  static QovJuce_AssignUIParam& paramList(QovJuce_MachineBase& unit);
  static QovJuce_AssignUIGlobalSetting& switchList(QovJuce_MachineBase& unit);
  juce::Button& getButton(ButtonKind kind) { return *buttons[kind]; }

  void paint(juce::Graphics& g) override;

  // Assigner_MachineUIListner.
  std::optional<LedStates> switchPressed(int index, int unit) override;
  std::optional<LedStates> switchReleased(int index, int unit) override;
  void pedalMoved(int value, int unit) override;
  // Assigner_ParamListener.
  int setMinPos(int controller, int slot, int position, int unit) override;
  int setMaxPos(int controller, int slot, int position, int unit) override;
  void getTargetName(int chainPos, int kind, juce::String& text) override;
  void getStepText(int chainPos, int kind, int param, int step, juce::String& text) override;
  void clearTarget(int controller, int slot, int unit) override;
  EditorControllerLink& getController() override { return controller; }
  // Assigner_GlobalSettingUIListener.
  std::optional<juce::String> getPatchName(int patch) override;
  void setGlobalFunction(int switchNumber, int function, int patch, int unit, int* clearedSwitch) override;
  int selectPatch() override;
  int showFunctionMenu(const juce::PopupMenu& menu) override;
  // QovJuce_MachineListMaker.
  std::unique_ptr<QovJuce_MachineParamList> makeParamList(int controllers, int unit) override;
  std::unique_ptr<QovJuce_MachineSettingList> makeSettingList(int switches, int unit) override;

private:
  void buttonClicked(juce::Button* button) override;
  Assigner* assigner();
  std::shared_ptr<VendorIO::VendorIOLink> deviceLink();
  bool isActiveInstance();
  void updateConnectButton();
  void updateModeButtons();
  std::optional<LedStates> runSwitch(int index, int unit, int value);
  void connect();
  void toggleMidi();
  void calibrate();

  std::unique_ptr<AssignerModalLoops> loops;
  juce::Image background;
  std::unique_ptr<QovJuce_MachineBase> h621, h620;
  QovJuce_MachineBase* current = nullptr;
  std::array<std::unique_ptr<juce::Button>, buttonCount> buttons;
  juce::Image connectOn, connectOff;
};
