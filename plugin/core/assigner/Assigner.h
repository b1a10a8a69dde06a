// The instance's assigner: binds the interfaces' foot controls (and MIDI
// control changes and host parameters standing for them) to the instance's
// sound. Each controller of a unit drives up to five parameters of the
// edited patch; in global mode a switch of the H621 runs one of eight global
// functions instead. It keeps the switches' toggle states, drives the switch
// LEDs through the device link, tells the editor what happened, and writes
// and reads the assignment block of the patch record.
//
// Units (machines): 1 H621 (the P3.4e): controllers PEDAL, SWITCH P,
// SWITCH 1..5; 0 H620 (the M9v): EXT PEDAL, EXT SWITCH. Switch indexes:
// H621 0 = SWITCH P, 1..5 = SWITCH 1..5 (controller = switch + 1); H620 0.
//
// Threads and locks: control events arrive on the thread that delivers them
// (the device library's, the audio thread, a host thread); editor operations
// and the flash timer run on the message thread; the patch calls
// save/loadAssignments under its own lock, so the order is patch lock, then
// the assigner lock. The assigner lock guards the lists, states, flags and
// LED states. Lists have fixed sizes and are rebuilt in place, never freed
// while the assigner lives. Commands, message posts and LED sends run after
// the lock is released, on copies of what they need.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <juce_core/juce_core.h>

#include "plugin/core/assigner/GlobalSettingInfo.h"
#include "plugin/core/controller/ControlEventAssigner.h"
#include "plugin/core/controller/InstCommandDispatcher.h"
#include "plugin/core/controller/InstContMesBase.h"
#include "plugin/core/patch/AssignInfo.h"
#include "plugin/core/patch/PatchAssigner.h"

class LedFlashTimer;
class NetListItem;

class Assigner : public PatchAssigner, public ControlEventAssigner {
public:
  static constexpr int kSlots = 6;
  static constexpr int kH621Controllers = 7;
  static constexpr int kH620Controllers = 2;
  static constexpr int kH621Switches = 6;  // SWITCH P, SWITCH 1..5
  static constexpr int kLeds = 6;
  static constexpr int kPedalStep = 127;

  // Posts a controller message (owned from then on) to the instance's
  // controller.
  using MessagePoster = std::function<void(InstContMesBase*)>;

  // Connected when this instance is the active one; LEDs cleared.
  Assigner(InstCommandDispatcher& controller, MessagePoster post);
  // Clears the LEDs.
  ~Assigner() override;

  Assigner(const Assigner&) = delete;
  Assigner& operator=(const Assigner&) = delete;

  // ControlEventAssigner.
  void onControlEvent(const ControlEvent& event, ControlSource source) override;
  void dropConnection() override;
  void setMachineModel(char model) override;

  // PatchAssigner: the 1224-byte block.
  void saveAssignments(std::vector<std::uint8_t>& block) override;
  bool loadAssignments(const std::uint8_t* block, std::size_t size) override;
  // Blank assignments (a cleared working patch).
  void clearAssignments();

  // Editor operations (message thread).
  bool assignTarget(NetListItem* item, int controller, int slot, int machine, int param, bool tap);
  void clearAssign(int slot, int machine, int controller);
  int setAssignMinPos(int machine, int controller, int pos, int slot);
  int setAssignMaxPos(int machine, int controller, int pos, int slot);
  // `clearedSwitch` gets the switch that lost its bypass or mute function,
  // else stays as it was.
  void setGlobalSetting(int machine, int switchNumber, int function, int patch, int* clearedSwitch);
  void toggleGlobalMode();
  bool toggleMidiControl();
  void setMachineConnected(bool want);
  void resetSwitchStates();
  // The unit picture's switches and pedal: the effects of a control event,
  // whatever the source and connection (only LED sends need the connection).
  void onMachineSwitch(int machine, int switchIndex, int value);
  void onMachinePedal(int machine, int value);
  // After chain edits: targets follow their items, gone items are cleared.
  void updateAssignerTargets();

  // Copies for the editor.
  std::vector<AssignInfo> getAssignInfos(int machine) const;
  std::vector<GlobalSettingInfo> getGlobalSettingInfos(int machine) const;
  bool getSwitchLedState(int switchIndex) const;
  std::array<bool, kLeds> getLedStates() const;
  bool getSwitchState(int machine, int switchIndex) const;
  int getMachineModel() const;
  bool isGlobalMode() const;
  bool isMidiControl() const;
  bool isMachineConnected() const;
  bool isConnectionLost() const;
  // Answers whether another instance took the hardware since the last call.
  bool takeConnectionLost();

  // "PEDAL", "SWITCH P", "SWITCH 1".. for the H621, "EXT PEDAL" and
  // "EXT SWITCH" for the H620.
  static juce::String controllerNameFor(int machine, int controller);

  // The global settings record exchanged with the instance settings.
  void readGlobalSettings(const GlobalSettingsRecord& record);
  GlobalSettingsRecord writeGlobalSettings() const;

private:
  struct Effects;
  struct TargetCopy;
  using AssignList = std::vector<AssignInfo>;

  AssignInfo* slotFor(int machine, int controller, int slot);
  const AssignInfo* slotFor(int machine, int controller, int slot) const;
  GlobalSettingInfo* globalSettingFor(int machine, int switchIndex);
  bool* switchStateFor(int machine, int switchIndex);
  const AssignInfo* firstAssigned(int machine, int controller) const;
  bool runsGlobalFunction(int machine, int switchIndex);

  int setAssignPos(int machine, int controller, int pos, int slot, int AssignInfo::*end);
  void rebuildCleared();
  void onMachinePedal(int machine, int value, Effects& effects);
  void onMachineSwitch(int machine, int switchIndex, int value, Effects& effects);
  void switchLeds(int switchIndex, bool press, bool state, Effects& effects);
  void setLed(int switchIndex, bool on, Effects& effects);
  void clearStatesAndLeds(Effects& effects, const std::function<bool(int switchIndex)>& keep = {});
  void flashEnded();

  void run(Effects& effects);
  void applyTarget(const TargetCopy& target);
  void runGlobalFunction(int machine, int function, int patchNumber, bool state);
  void selectProgram(int program);
  // NEXT BANK (+1) and PREV BANK (-1): a bank-select request for the next
  // valid bank that way, wrapping over the list; nothing without one.
  void stepBank(int step);
  int resolve(AssignInfo& info);

  InstCommandDispatcher& controller;
  const MessagePoster post;
  std::shared_ptr<LedFlashTimer> flashTimer;

  mutable std::mutex lock;
  int machineModel = 2;
  AssignList h621Assigns;  // 7 x 6
  AssignList h620Assigns;  // 2 x 6
  std::vector<GlobalSettingInfo> h621GlobalSettings;  // SWITCH 1..5
  std::vector<GlobalSettingInfo> h620GlobalSettings;  // EXT SWITCH
  bool h621SwitchStates[kH621Switches] = {};
  bool h620SwitchStates[1] = {};
  std::array<bool, kLeds> ledStates{};
  bool globalMode = false;
  bool midiControl = false;
  bool machineConnected = false;
  bool connectionLost = false;
  int flashingSwitch = -1;
  int previousPatch = -1;
  // The bank list of the last step, filled again in place by the next one
  // (a step needs only its length, and an unchanged list then costs no
  // copy); a step while another thread's holds it takes a list of its own.
  juce::StringArray stepBankNames;
  std::atomic_flag stepBankNamesTaken;
};
