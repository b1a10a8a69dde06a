// The assigner's editor operations, the assignment block and the global
// settings record.

#include <algorithm>
#include <utility>

#include "plugin/core/assigner/Assigner.h"
#include "plugin/core/assigner/AssignerEffects.h"
#include "plugin/core/device/VendorUnits.h"
#include "plugin/core/graph/NetListItem.h"
#include "plugin/core/graph/TypeLib.h"
#include "plugin/core/patch/AssignBlob.h"

namespace {

using VendorUnits::kMachineH620;
using VendorUnits::kMachineH621;

// Bypass and mute may each sit on only one H621 switch. Switches holding either keep their state
// and LED across a patch load and a cleared working patch.
bool isBypassOrMute(int function) {
  return function == GlobalSettingInfo::bypass || function == GlobalSettingInfo::mute;
}

}  // namespace

// ---- targets ----

bool Assigner::assignTarget(NetListItem* item, int controllerIndex, int slot, int machine, int param, bool tap) {
  // Slot 0 of each controller holds only its name (see loadAssignments), so targets start at slot
  // 1. A null from slotFor rejects a machine, controller or slot out of range before anything is
  // built.
  if (item == nullptr || slot < 1 || slotFor(machine, controllerIndex, slot) == nullptr) return false;
  // A pedal cannot tap.
  if (tap && controllerIndex == 0) return false;
  AssignInfo info;
  info.controllerIndex = controllerIndex;
  info.slot = slot;
  info.param = param;
  // The info is built before the lock is taken, because commands such as this chain-position query
  // run outside the assigner lock.
  info.chainPos = controller.dispatchCommand(InstCommand::getChainPosition, 0, 0, 0, item);
  info.reserved = 0;
  info.kind = AssignInfo::kindForItem(item->kind, tap);
  info.tap = info.kind == AssignInfo::kEffectTap;
  info.minPos = 0;
  // An item kind that maps to kNone gets an empty 0..0 range. Every other kind spans all
  // positions, 0..kPositions.
  info.maxPos = info.kind == AssignInfo::kNone ? 0 : AssignInfo::kPositions;
  info.targetItem = item;
  // A tap has no steps, and a negative step count from the item counts as zero.
  info.stepHigh = info.tap ? 0 : std::max(0, item->getStepCount(param));
  if (info.tap) {
    info.names[0] = "TAP";
  } else if (auto* type = dynamic_cast<TypeLib*>(item)) {
    info.names[0] = juce::String(type->getParamName(param));
    info.names[3] = juce::String(type->getParamLabel(param));
  }
  info.updateSteps();
  {
    std::lock_guard<std::mutex> guard(lock);
    // Slots 1..5 of this controller are checked, the target slot included. The same kind, chain
    // position and parameter already assigned anywhere there refuses the new one, even when it is
    // the slot being written.
    for (int other = 1; other < kSlots; ++other) {
      const AssignInfo& existing = *slotFor(machine, controllerIndex, other);
      if (existing.isAssigned() && existing.kind == info.kind && existing.chainPos == info.chainPos &&
          existing.param == info.param)
        return false;
    }
    *slotFor(machine, controllerIndex, slot) = info;
  }
  // The editor message and the edited mark go out after the lock is released.
  if (post) post(new InstContMesAsgnInfToAsgnUI(controllerIndex, slot));
  controller.dispatchCommand(InstCommand::markPatchEdited, 0, 0, 0, nullptr);
  return true;
}

void Assigner::clearAssign(int slot, int machine, int controllerIndex) {
  Effects effects;
  {
    std::lock_guard<std::mutex> guard(lock);
    // Slot 0 or an invalid slot gives null. `first` is the lowest assigned slot, and a controller
    // with none assigned leaves nothing to clear.
    AssignInfo* info = slot >= 1 ? slotFor(machine, controllerIndex, slot) : nullptr;
    const AssignInfo* first = info != nullptr ? firstAssigned(machine, controllerIndex) : nullptr;
    if (first == nullptr) return;
    // The switch state and LED follow the controller's first assigned slot. Clearing a later slot
    // leaves the switch as it is.
    const bool wasFirst = first == info;
    info->clear();
    effects.markEdited = true;
    // Controller 0 is the pedal and gives -1. For example, controller 1 (SWITCH P) is switch 0. A
    // switch running a global function keeps its state and LED.
    const int switchIndex = controllerIndex - 1;
    if (machine == kMachineH621 && switchIndex >= 0 && wasFirst && !runsGlobalFunction(machine, switchIndex)) {
      h621SwitchStates[switchIndex] = false;
      setLed(switchIndex, false, effects);
    }
  }
  run(effects);
}

int Assigner::setAssignMinPos(int machine, int controllerIndex, int pos, int slot) {
  return setAssignPos(machine, controllerIndex, pos, slot, &AssignInfo::minPos);
}

int Assigner::setAssignMaxPos(int machine, int controllerIndex, int pos, int slot) {
  return setAssignPos(machine, controllerIndex, pos, slot, &AssignInfo::maxPos);
}

// The member pointer picks minPos or maxPos. A position outside 0..kPositions, or a bad slot,
// changes nothing and returns 0. Otherwise the answer is the step the new end falls on after the
// steps are rebuilt.
int Assigner::setAssignPos(int machine, int controllerIndex, int pos, int slot, int AssignInfo::*end) {
  int step = 0;
  {
    std::lock_guard<std::mutex> guard(lock);
    AssignInfo* info = slot >= 1 ? slotFor(machine, controllerIndex, slot) : nullptr;
    if (info == nullptr || pos < 0 || pos > AssignInfo::kPositions) return 0;
    info->*end = pos;
    info->updateSteps();
    step = info->stepAt(pos);
  }
  controller.dispatchCommand(InstCommand::markPatchEdited, 0, 0, 0, nullptr);
  return step;
}

// Three phases: collect the assigned targets under the lock, ask their chain positions with it
// released, then check each slot again under the lock before changing it.
void Assigner::updateAssignerTargets() {
  struct Target {
    int machine, controllerIndex, slot;
    NetListItem* item;
  };
  std::vector<Target> targets;
  {
    std::lock_guard<std::mutex> guard(lock);
    for (int machine : {kMachineH621, kMachineH620})
      for (int c = 0; c < (machine == kMachineH621 ? kH621Controllers : kH620Controllers); ++c)
        for (int slot = 1; slot < kSlots; ++slot)
          if (const AssignInfo* info = slotFor(machine, c, slot); info->isAssigned())
            targets.push_back({machine, c, slot, info->targetItem});
  }
  for (const Target& target : targets) {
    // A slot without an item gets -1 and is cleared like one whose item left the chain.
    const int position = target.item != nullptr
                             ? controller.dispatchCommand(InstCommand::getChainPosition, 0, 0, 0, target.item)
                             : -1;
    {
      std::lock_guard<std::mutex> guard(lock);
      AssignInfo* info = slotFor(target.machine, target.controllerIndex, target.slot);
      // Reassigned meanwhile: the new target stands.
      if (!info->isAssigned() || info->targetItem != target.item) continue;
      if (position >= 0) {
        info->chainPos = position;
        continue;
      }
    }
    // clearAssign takes the lock itself, so it is called only after the inner guard has gone out
    // of scope.
    clearAssign(target.slot, target.machine, target.controllerIndex);
  }
}

// ---- switches, flags and connection ----

void Assigner::setGlobalSetting(int machine, int switchNumber, int function, int patch, int* clearedSwitch) {
  Effects effects;
  {
    std::lock_guard<std::mutex> guard(lock);
    GlobalSettingInfo* setting = globalSettingFor(machine, switchNumber);
    if (setting == nullptr || !GlobalSettingInfo::isFunction(function)) return;
    setting->function = function;
    setting->patchNumber = patch;
    // Any other H621 switch holding the same bypass or mute function loses it, with its state and
    // LED. `clearedSwitch` ends with the last such switch.
    if (machine == kMachineH621 && isBypassOrMute(function)) {
      for (GlobalSettingInfo& other : h621GlobalSettings) {
        if (&other == setting || other.function != function) continue;
        other.function = GlobalSettingInfo::noAssign;
        other.patchNumber = -1;
        // The H621 settings cover SWITCH 1..5, so each switchNumber is also that switch's index
        // into the states and LEDs.
        h621SwitchStates[other.switchNumber] = false;
        setLed(other.switchNumber, false, effects);
        if (clearedSwitch != nullptr) *clearedSwitch = other.switchNumber;
      }
    }
    // In global mode the changed switch starts again from off. Only the H621 has LEDs to drive.
    if (globalMode) {
      *switchStateFor(machine, switchNumber) = false;
      if (machine == kMachineH621) setLed(switchNumber, false, effects);
    }
  }
  run(effects);
}

void Assigner::toggleGlobalMode() {
  Effects effects;
  {
    std::lock_guard<std::mutex> guard(lock);
    globalMode = !globalMode;
    // Every switch state and LED starts over in the new mode.
    clearStatesAndLeds(effects);
  }
  run(effects);
}

bool Assigner::toggleMidiControl() {
  Effects effects;
  bool now = false;
  {
    std::lock_guard<std::mutex> guard(lock);
    // The new value is read under the lock, so the caller gets the value this toggle set.
    now = midiControl = !midiControl;
    clearStatesAndLeds(effects);
  }
  run(effects);
  return now;
}

void Assigner::resetSwitchStates() {
  Effects effects;
  {
    std::lock_guard<std::mutex> guard(lock);
    clearStatesAndLeds(effects);
  }
  run(effects);
}

void Assigner::setMachineConnected(bool want) {
  // Whether this instance is the active one is asked before locking, since commands run outside
  // the lock.
  const bool active = controller.dispatchCommand(InstCommand::isActiveInstance, 0, 0, 0, nullptr) == InstCommand::kSuccess;
  Effects effects;
  {
    std::lock_guard<std::mutex> guard(lock);
    // The active instance may only connect, any other only disconnect.
    if (want == machineConnected || want != active) return;
    machineConnected = want;
    clearStatesAndLeds(effects);
  }
  run(effects);
}

void Assigner::dropConnection() {
  Effects effects;
  {
    std::lock_guard<std::mutex> guard(lock);
    // Only a live connection can be dropped, so connectionLost is set once per connection.
    if (!machineConnected) return;
    connectionLost = true;
    // Before clearing: the LEDs are the other instance's now.
    machineConnected = false;
    clearStatesAndLeds(effects);
  }
  run(effects);
}

void Assigner::setMachineModel(char model) {
  // An unknown model byte leaves the model as it was.
  const int machine = VendorUnits::machineFromModelByte(static_cast<unsigned char>(model));
  if (machine == VendorUnits::kMachineUnknown) return;
  std::lock_guard<std::mutex> guard(lock);
  machineModel = machine;
}

// ---- the assignment block ----

void Assigner::saveAssignments(std::vector<std::uint8_t>& block) {
  // The block is appended after what the vector already holds, zero-filled. The nine controllers
  // are numbered with the H621's seven first. Slot 0 is never written.
  const std::size_t at = block.size();
  block.resize(at + AssignBlob::kSize, 0);
  std::lock_guard<std::mutex> guard(lock);
  for (int c = 0; c < kH621Controllers + kH620Controllers; ++c) {
    const int machine = c < kH621Controllers ? kMachineH621 : kMachineH620;
    // For example, c = 8 is H620 controller 1, EXT SWITCH.
    const int index = c < kH621Controllers ? c : c - kH621Controllers;
    for (int slot = 1; slot < kSlots; ++slot)
      AssignBlob::writeRecord(block.data() + at + AssignBlob::recordOffset(c, slot), *slotFor(machine, index, slot));
  }
}

bool Assigner::loadAssignments(const std::uint8_t* block, std::size_t size) {
  // Built apart, resolved through the commands (which take the patch's
  // lock, already held by this thread), then copied in under the lock.
  AssignList h621(h621Assigns.size());
  AssignList h620(h620Assigns.size());
  for (int c = 0; c < kH621Controllers + kH620Controllers; ++c) {
    const bool large = c < kH621Controllers;
    const int index = large ? c : c - kH621Controllers;
    AssignList& list = large ? h621 : h620;
    for (int slot = 0; slot < kSlots; ++slot) {
      // Each controller has kSlots entries. For example, H621 controller 2 (SWITCH 1), slot 3, is
      // entry 2 * 6 + 3 = 15.
      AssignInfo& info = list[static_cast<std::size_t>(index * kSlots + slot)];
      info.controllerIndex = index;
      info.slot = slot;
      if (slot == 0) {
        info.controllerName = controllerNameFor(large ? kMachineH621 : kMachineH620, index);
        continue;
      }
      const std::optional<AssignBlob::Record> record = AssignBlob::readRecord(block, size, c, slot);
      // Records beyond the block, and cleared ones, stay cleared.
      if (!record || (record->kind == AssignInfo::kNone && record->chainPos == -1)) continue;
      info.chainPos = record->chainPos;
      info.param = record->param;
      info.minPos = record->minPos;
      info.maxPos = record->maxPos;
      info.kind = record->kind;
      info.reserved = record->reserved;
      info.tap = info.kind == AssignInfo::kEffectTap;
      // A kNone record gets the same empty range that assignTarget gives.
      if (info.kind == AssignInfo::kNone) info.minPos = info.maxPos = 0;
      resolve(info);
      info.updateSteps();
    }
  }
  Effects effects;
  {
    std::lock_guard<std::mutex> guard(lock);
    std::copy(h621.begin(), h621.end(), h621Assigns.begin());
    std::copy(h620.begin(), h620.end(), h620Assigns.begin());
    // previousPatch is taken and reset to -1 here, so only this load keeps the chosen switch's
    // state; without it every state and LED is cleared.
    if (previousPatch == -1) {
      clearStatesAndLeds(effects);
    } else {
      // The switch that chose this patch, and bypass and mute, keep theirs.
      const int chosen = std::exchange(previousPatch, -1);
      auto keep = [&](int s) {
        const GlobalSettingInfo* setting = globalSettingFor(kMachineH621, s);
        return setting != nullptr && (isBypassOrMute(setting->function) ||
                                      (setting->function == GlobalSettingInfo::patchSelect && setting->patchNumber == chosen));
      };
      clearStatesAndLeds(effects, keep);
      // The kept switches, SWITCH 1..5, have their LEDs sent again from the stored states.
      for (int s = 1; s <= 5; ++s)
        if (keep(s)) setLed(s, ledStates[static_cast<std::size_t>(s)], effects);
    }
  }
  run(effects);
  // The load reports success even when the block was short; missing records simply stay cleared.
  return true;
}

void Assigner::clearAssignments() {
  // The current program is asked before locking, because commands run outside the lock.
  const int program = controller.dispatchCommand(InstCommand::getCurrentProgram, 0, 0, 0, nullptr);
  Effects effects;
  {
    std::lock_guard<std::mutex> guard(lock);
    rebuildCleared();
    // States survive only in global mode. The rule matches the patch load, but compares against
    // the current program.
    auto keep = [&](int s) {
      const GlobalSettingInfo* setting = globalSettingFor(kMachineH621, s);
      return globalMode && setting != nullptr &&
             (isBypassOrMute(setting->function) ||
              (setting->function == GlobalSettingInfo::patchSelect && setting->patchNumber == program));
    };
    clearStatesAndLeds(effects, keep);
  }
  run(effects);
}

// ---- readers and the global settings record ----

std::vector<AssignInfo> Assigner::getAssignInfos(int machine) const {
  // Copies are returned; an unknown machine gets an empty list.
  std::lock_guard<std::mutex> guard(lock);
  if (machine == kMachineH621) return h621Assigns;
  if (machine == kMachineH620) return h620Assigns;
  return {};
}

std::vector<GlobalSettingInfo> Assigner::getGlobalSettingInfos(int machine) const {
  std::lock_guard<std::mutex> guard(lock);
  if (machine == kMachineH621) return h621GlobalSettings;
  if (machine == kMachineH620) return h620GlobalSettings;
  return {};
}

bool Assigner::getSwitchLedState(int switchIndex) const {
  std::lock_guard<std::mutex> guard(lock);
  // An index outside the six LEDs reads as off.
  return switchIndex >= 0 && switchIndex < kLeds && ledStates[static_cast<std::size_t>(switchIndex)];
}

std::array<bool, Assigner::kLeds> Assigner::getLedStates() const {
  std::lock_guard<std::mutex> guard(lock);
  return ledStates;
}

bool Assigner::getSwitchState(int machine, int switchIndex) const {
  std::lock_guard<std::mutex> guard(lock);
  if (machine == kMachineH621 && switchIndex >= 0 && switchIndex < kH621Switches) return h621SwitchStates[switchIndex];
  if (machine == kMachineH620 && switchIndex == 0) return h620SwitchStates[0];
  return false;
}

int Assigner::getMachineModel() const {
  std::lock_guard<std::mutex> guard(lock);
  return machineModel;
}
bool Assigner::isGlobalMode() const {
  std::lock_guard<std::mutex> guard(lock);
  return globalMode;
}
bool Assigner::isMidiControl() const {
  std::lock_guard<std::mutex> guard(lock);
  return midiControl;
}
bool Assigner::isMachineConnected() const {
  std::lock_guard<std::mutex> guard(lock);
  return machineConnected;
}
bool Assigner::isConnectionLost() const {
  std::lock_guard<std::mutex> guard(lock);
  return connectionLost;
}
bool Assigner::takeConnectionLost() {
  std::lock_guard<std::mutex> guard(lock);
  // Reading and resetting happen in one locked step, so each loss is reported once.
  return std::exchange(connectionLost, false);
}

void Assigner::readGlobalSettings(const GlobalSettingsRecord& record) {
  // Functions outside nextPatch..mute become noAssign. A patch number is kept only for
  // patchSelect; otherwise it is -1.
  auto take = [](GlobalSettingInfo& setting, int function, int patch) {
    setting.function = function >= GlobalSettingInfo::nextPatch && function <= GlobalSettingInfo::mute
                           ? function
                           : static_cast<int>(GlobalSettingInfo::noAssign);
    setting.patchNumber = setting.function == GlobalSettingInfo::patchSelect ? patch : -1;
  };
  std::lock_guard<std::mutex> guard(lock);
  // The five H621 entries are SWITCH 1..5 in order; the H620's single entry is EXT SWITCH.
  for (std::size_t i = 0; i < 5; ++i) take(h621GlobalSettings[i], record.function[i], record.patch[i]);
  take(h620GlobalSettings[0], record.functionH620, record.patchH620);
  globalMode = record.enable;
}

GlobalSettingsRecord Assigner::writeGlobalSettings() const {
  // Writing normalizes the same way, so the record never carries a function out of range or a
  // stray patch number.
  auto give = [](const GlobalSettingInfo& setting, int& function, int& patch) {
    function = setting.function >= GlobalSettingInfo::nextPatch && setting.function <= GlobalSettingInfo::mute
                   ? setting.function
                   : static_cast<int>(GlobalSettingInfo::noAssign);
    patch = function == GlobalSettingInfo::patchSelect ? setting.patchNumber : -1;
  };
  GlobalSettingsRecord record;
  std::lock_guard<std::mutex> guard(lock);
  for (std::size_t i = 0; i < 5; ++i) give(h621GlobalSettings[i], record.function[i], record.patch[i]);
  give(h620GlobalSettings[0], record.functionH620, record.patchH620);
  record.enable = globalMode;
  return record;
}
