/*
 * Turns pedal and switch events from the H621 and H620 control units into parameter changes, patch
 * and bank steps, bypass or mute, and LED messages. Each unit has a table of assign slots per
 * controller: slot 0 carries the controller's name and the higher slots the targets. Each H621
 * switch from 1 to 5, and the H620 switch, may also carry a global function that is used in global
 * mode. Handling runs in two phases. Under the mutex, state is updated and the work is gathered
 * into an Effects record. Then run() carries that work out through the instance controller's
 * commands with the lock released; runGlobalFunction takes the lock itself, so run must not hold
 * it.
 */
#include "plugin/core/assigner/Assigner.h"

#include <algorithm>
#include <optional>

#include "plugin/core/assigner/AssignerEffects.h"
#include "plugin/core/assigner/LedFlashTimer.h"
#include "plugin/core/controller/ExternalCtrl.h"
#include "plugin/core/device/VendorIOLink.h"
#include "plugin/core/device/VendorUnits.h"
#include "plugin/core/graph/NetListItem.h"
#include "plugin/core/graph/TypeLib.h"
#include "plugin/core/patch/AssignBlob.h"

namespace {

using VendorUnits::kMachineH620;
using VendorUnits::kMachineH621;

// Indexed by controller index: 0 is the pedal, 1 is SWITCH P and 2..6 are SWITCH 1..5. Switch
// index s is therefore controller s + 1.
constexpr const char* kH621Names[Assigner::kH621Controllers] = {"PEDAL",    "SWITCH P", "SWITCH 1", "SWITCH 2",
                                                                "SWITCH 3", "SWITCH 4", "SWITCH 5"};
constexpr const char* kH620Names[Assigner::kH620Controllers] = {"EXT PEDAL", "EXT SWITCH"};
constexpr int kPrograms = 128;

int controllersOf(int machine) {
  return machine == kMachineH621 ? Assigner::kH621Controllers
         : machine == kMachineH620 ? Assigner::kH620Controllers
                                   : 0;
}

// Wraps any number into 0..127: -1 gives 127 and 128 gives 0, so PREV from the first patch lands
// on the last.
int wrapProgram(int program) { return ((program % kPrograms) + kPrograms) % kPrograms; }

// Bypass pairs with mute, and every other function with bypass. Both callers use it only for
// bypass or mute.
int oppositeFunction(int function) {
  return function == GlobalSettingInfo::bypass ? GlobalSettingInfo::mute : GlobalSettingInfo::bypass;
}

}  // namespace

Assigner::Assigner(InstCommandDispatcher& instController, MessagePoster poster)
    : controller(instController), post(std::move(poster)) {
  h621Assigns.resize(kH621Controllers * kSlots);
  h620Assigns.resize(kH620Controllers * kSlots);
  // One global setting for each of SWITCH 1..5, none for SWITCH P. The H620's single setting
  // belongs to its switch 0.
  for (int n = 1; n <= 5; ++n) h621GlobalSettings.push_back({n, -1, GlobalSettingInfo::noAssign, "SWITCH " + juce::String(n)});
  h620GlobalSettings.push_back({0, -1, GlobalSettingInfo::noAssign, "EXT SWITCH"});
  flashTimer = LedFlashTimer::create([this] { flashEnded(); });
  // Only the active instance treats the unit as connected. Until then onControlEvent drops every
  // event and setLed sends nothing.
  const bool active = controller.dispatchCommand(InstCommand::isActiveInstance, 0, 0, 0, nullptr) == InstCommand::kSuccess;
  Effects effects;
  {
    std::lock_guard<std::mutex> guard(lock);
    // Fills every slot again, so the table size and names come from the same loop bounds as
    // slotFor.
    rebuildCleared();
    machineConnected = active;
    clearStatesAndLeds(effects);
  }
  run(effects);
}

Assigner::~Assigner() {
  LedFlashTimer::retire(std::move(flashTimer));
  Effects effects;
  {
    std::lock_guard<std::mutex> guard(lock);
    clearStatesAndLeds(effects);
  }
  run(effects);
}

// ---- lists ----

AssignInfo* Assigner::slotFor(int machine, int controllerIndex, int slot) {
  // Reuses the bounds checks of the const overload.
  return const_cast<AssignInfo*>(std::as_const(*this).slotFor(machine, controllerIndex, slot));
}

const AssignInfo* Assigner::slotFor(int machine, int controllerIndex, int slot) const {
  // Null for a controller the machine lacks or a slot out of range. An unknown machine has 0
  // controllers, so the h620Assigns fallback is reached only for the H620.
  if (controllerIndex < 0 || controllerIndex >= controllersOf(machine) || slot < 0 || slot >= kSlots) return nullptr;
  const AssignList& list = machine == kMachineH621 ? h621Assigns : h620Assigns;
  return &list[static_cast<std::size_t>(controllerIndex * kSlots + slot)];
}

GlobalSettingInfo* Assigner::globalSettingFor(int machine, int switchIndex) {
  if (machine == kMachineH621 && switchIndex >= 1 && switchIndex <= 5)
    return &h621GlobalSettings[static_cast<std::size_t>(switchIndex - 1)];
  if (machine == kMachineH620 && switchIndex == 0) return &h620GlobalSettings[0];
  return nullptr;
}

bool* Assigner::switchStateFor(int machine, int switchIndex) {
  if (machine == kMachineH621 && switchIndex >= 0 && switchIndex < kH621Switches) return &h621SwitchStates[switchIndex];
  if (machine == kMachineH620 && switchIndex == 0) return &h620SwitchStates[0];
  return nullptr;
}

const AssignInfo* Assigner::firstAssigned(int machine, int controllerIndex) const {
  // Starts at slot 1, because slot 0 only names the controller.
  for (int slot = 1; slot < kSlots; ++slot) {
    const AssignInfo* info = slotFor(machine, controllerIndex, slot);
    if (info != nullptr && info->isAssigned()) return info;
  }
  return nullptr;
}

bool Assigner::runsGlobalFunction(int machine, int switchIndex) {
  const GlobalSettingInfo* setting = globalSettingFor(machine, switchIndex);
  // A global function counts only in global mode. Otherwise the switch drives its assign slots.
  return globalMode && setting != nullptr && setting->function != GlobalSettingInfo::noAssign;
}

void Assigner::rebuildCleared() {
  for (int machine : {kMachineH621, kMachineH620}) {
    for (int c = 0; c < controllersOf(machine); ++c) {
      for (int slot = 0; slot < kSlots; ++slot) {
        // The loops stay inside controllersOf and kSlots, so slotFor never returns null here.
        AssignInfo& info = *slotFor(machine, c, slot);
        info.clear();
        info.controllerIndex = c;
        info.slot = slot;
        info.controllerName = slot == 0 ? controllerNameFor(machine, c) : juce::String();
      }
    }
  }
}

juce::String Assigner::controllerNameFor(int machine, int controllerIndex) {
  if (machine == kMachineH621 && controllerIndex >= 0 && controllerIndex < kH621Controllers)
    return kH621Names[controllerIndex];
  if (machine == kMachineH620 && controllerIndex >= 0 && controllerIndex < kH620Controllers)
    return kH620Names[controllerIndex];
  return {};
}

// ---- control events ----

void Assigner::onControlEvent(const ControlEvent& event, ControlSource source) {
  ControlEvent taken = event;
  // MIDI data bytes from the host may exceed 127.
  taken.value = std::clamp(taken.value, 0, 127);
  Effects effects;
  {
    std::lock_guard<std::mutex> guard(lock);
    // Dropped when this is not the active instance. Also dropped from the source that the
    // MIDI-control setting shuts out: hardware while MIDI control is on, MIDI while it is off.
    // Host-parameter events pass either way.
    if (!machineConnected) return;
    if (source == ControlSource::hardware && midiControl) return;
    if (source == ControlSource::midi && !midiControl) return;
    if (source != ControlSource::hardware && source != ControlSource::midi && source != ControlSource::hostParameter)
      return;
    const int value = taken.value;
    // Kind 1 is the H621 pedal. Kind 2 is SWITCH 1..5 by index 0..4, so index 0 becomes switch 1.
    // Kind 3 is any H621 switch by its own index. Kind 4 is the H620 pedal and kind 5 the H620
    // switch 0. Any other kind, or an index out of range, returns before anything changes.
    switch (taken.kind) {
      case 1:
        onMachinePedal(kMachineH621, value, effects);
        effects.rtm = RTMInf{VendorUnits::kRtmUnitH621, true, 0, value};
        break;
      case 2:
        if (taken.index < 0 || taken.index > 4) return;
        onMachineSwitch(kMachineH621, taken.index + 1, value, effects);
        effects.rtm = RTMInf{VendorUnits::kRtmUnitH621, false, taken.index + 1, value};
        break;
      case 3:
        if (taken.index < 0 || taken.index >= kH621Switches) return;
        onMachineSwitch(kMachineH621, taken.index, value, effects);
        effects.rtm = RTMInf{VendorUnits::kRtmUnitH621, false, taken.index, value};
        break;
      case 4:
        onMachinePedal(kMachineH620, value, effects);
        effects.rtm = RTMInf{VendorUnits::kRtmUnitH620, true, 0, value};
        break;
      case 5:
        if (taken.index != 0) return;
        onMachineSwitch(kMachineH620, taken.index, value, effects);
        effects.rtm = RTMInf{VendorUnits::kRtmUnitH620, false, taken.index, value};
        break;
      default:
        return;
    }
    // An event that came from the host parameter is not sent back to the host.
    if (source != ControlSource::hostParameter) effects.reflect = taken;
  }
  run(effects);
}

void Assigner::onMachineSwitch(int machine, int switchIndex, int value) {
  Effects effects;
  {
    std::lock_guard<std::mutex> guard(lock);
    onMachineSwitch(machine, switchIndex, std::clamp(value, 0, 127), effects);
  }
  run(effects);
}

void Assigner::onMachinePedal(int machine, int value) {
  // An unknown machine has no slots, and the inner overload dereferences slotFor without a check.
  if (controllersOf(machine) == 0) return;
  Effects effects;
  {
    std::lock_guard<std::mutex> guard(lock);
    onMachinePedal(machine, std::clamp(value, 0, 127), effects);
  }
  run(effects);
}

void Assigner::onMachinePedal(int machine, int value, Effects& effects) {
  for (int slot = 1; slot < kSlots; ++slot) {
    const AssignInfo& info = *slotFor(machine, 0, slot);
    if (!info.isAssigned()) continue;
    const int low = std::min(info.minStep, info.maxStep);
    const int high = std::max(info.minStep, info.maxStep);
    // A reversed range (maxStep below minStep) runs the pedal backwards.
    const int v = info.maxStep < info.minStep ? kPedalStep - value : value;
    // The travel is shared evenly over the steps. For a range of 0..9, a value equal to kPedalStep
    // gives 0 + 10 = 10, which the min caps at 9.
    effects.addTarget(info, std::min(low + v * (high - low + 1) / kPedalStep, high));
  }
}

void Assigner::onMachineSwitch(int machine, int switchIndex, int value, Effects& effects) {
  bool* state = switchStateFor(machine, switchIndex);
  if (state == nullptr) return;
  // Only 127 is a press. Any other value is a release, which changes no state and only updates the
  // LEDs.
  const bool press = value == 127;
  if (press) {
    *state = !*state;
    if (runsGlobalFunction(machine, switchIndex)) {
      const GlobalSettingInfo& setting = *globalSettingFor(machine, switchIndex);
      effects.global = Effects::Global{machine, setting.function, setting.patchNumber, *state};
      const bool bypassOrMute =
          setting.function == GlobalSettingInfo::bypass || setting.function == GlobalSettingInfo::mute;
      // Turning bypass on clears the state of any switch set to mute, and the other way round.
      // Only the H621 has more than one global switch.
      if (machine == kMachineH621 && bypassOrMute && *state) {
        for (const GlobalSettingInfo& other : h621GlobalSettings)
          if (other.function == oppositeFunction(setting.function)) h621SwitchStates[other.switchNumber] = false;
      }
    } else {
      for (int slot = 1; slot < kSlots; ++slot) {
        const AssignInfo& info = *slotFor(machine, switchIndex + 1, slot);
        if (info.isAssigned()) effects.addTarget(info, *state ? info.maxStep : info.minStep);
      }
    }
  }
  // Only the H621 gets LED updates.
  if (machine == kMachineH621) switchLeds(switchIndex, press, *state, effects);
}

void Assigner::switchLeds(int switchIndex, bool press, bool state, Effects& effects) {
  const GlobalSettingInfo* setting = globalSettingFor(kMachineH621, switchIndex);
  const int function = runsGlobalFunction(kMachineH621, switchIndex) ? setting->function : GlobalSettingInfo::noAssign;
  // Relies on the step functions being numbered consecutively from nextPatch to prevBank.
  const bool stepFunction = function >= GlobalSettingInfo::nextPatch && function <= GlobalSettingInfo::prevBank;
  const bool bypassOrMute = function == GlobalSettingInfo::bypass || function == GlobalSettingInfo::mute;
  const AssignInfo* first = firstAssigned(kMachineH621, switchIndex + 1);
  if (press) {
    if (stepFunction) {
      setLed(switchIndex, true, effects);
      for (const GlobalSettingInfo& other : h621GlobalSettings)
        if (other.function == GlobalSettingInfo::patchSelect) setLed(other.switchNumber, false, effects);
    } else if (function == GlobalSettingInfo::patchSelect) {
      setLed(switchIndex, true, effects);
      for (const GlobalSettingInfo& other : h621GlobalSettings)
        if (other.function == GlobalSettingInfo::patchSelect && other.switchNumber != switchIndex)
          setLed(other.switchNumber, other.patchNumber == setting->patchNumber, effects);
    } else if (bypassOrMute) {
      setLed(switchIndex, state, effects);
      if (state)
        for (const GlobalSettingInfo& other : h621GlobalSettings)
          if (other.function == oppositeFunction(function)) setLed(other.switchNumber, false, effects);
    } else if (first != nullptr && first->tap) {
      setLed(switchIndex, true, effects);
      flashingSwitch = switchIndex;
      effects.flash = true;
    } else {
      setLed(switchIndex, first != nullptr && state, effects);
    }
    return;
  }
  // On release, only step functions and tap switches turn their LED off. Other switches keep what
  // the press set.
  if (stepFunction) {
    setLed(switchIndex, false, effects);
  } else if (function != GlobalSettingInfo::noAssign) {
    // Patch select, bypass and mute keep their LED.
  } else if (globalMode && switchIndex == 0) {
    // SWITCH P has no global setting.
  } else if (first != nullptr && first->tap) {
    setLed(switchIndex, false, effects);
  }
}

void Assigner::setLed(int switchIndex, bool on, Effects& effects) {
  if (switchIndex < 0 || switchIndex >= kLeds) return;
  // ledStates changes even for SWITCH P or a disconnected unit; only the message to the interface
  // is skipped.
  ledStates[static_cast<std::size_t>(switchIndex)] = on;
  // SWITCH P has no LED on the interface.
  if (switchIndex >= 1 && machineConnected) effects.addLed(switchIndex, on);
}

void Assigner::clearStatesAndLeds(Effects& effects, const std::function<bool(int)>& keep) {
  h620SwitchStates[0] = false;
  flashingSwitch = -1;
  for (int s = 0; s < kH621Switches; ++s) {
    // keep lets a caller spare chosen H621 switches. The H620 switch and the flash are always
    // reset.
    if (keep && keep(s)) continue;
    h621SwitchStates[s] = false;
    setLed(s, false, effects);
  }
}

void Assigner::flashEnded() {
  Effects effects;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (flashingSwitch < 0) return;
    // The flashing switch is cleared as its LED goes off, so a later timer callback finds -1 and
    // does nothing.
    setLed(std::exchange(flashingSwitch, -1), false, effects);
  }
  run(effects);
}

// ---- effects, outside the lock ----

void Assigner::run(Effects& effects) {
  for (int t = 0; t < effects.targetCount; ++t) applyTarget(effects.targets[static_cast<std::size_t>(t)]);
  if (effects.global)
    runGlobalFunction(effects.global->machine, effects.global->function, effects.global->patchNumber,
                      effects.global->state);
  if (effects.ledCount > 0) {
    std::shared_ptr<VendorIO::VendorIOLink> link;
    // The link is fetched once per batch. Without a link the LED messages are dropped.
    controller.dispatchCommand(InstCommand::getVendorIO, 0, 0, 0, &link);
    for (int l = 0; link != nullptr && l < effects.ledCount; ++l) {
      const auto [switchIndex, on] = effects.leds[static_cast<std::size_t>(l)];
      // The LED number (switch index - 1, so SWITCH 1 is 0) goes in the high byte and 0x7F or 0 in
      // the low byte. SWITCH 3 on gives (2 << 8) | 0x7F = 0x27F.
      link->setLed((switchIndex - 1) << 8 | (on ? 0x7F : 0x00));
    }
  }
  if (effects.flash && flashTimer) flashTimer->flash();
  if (effects.markEdited) controller.dispatchCommand(InstCommand::markPatchEdited, 0, 0, 0, nullptr);
  if (effects.rtm && post) post(new InstContMesRTMInfToAsgnUI(new RTMInf(*effects.rtm)));
  if (effects.reflect) controller.dispatchCommand(InstCommand::reflectControlToHost, 0, 0, 0, &*effects.reflect);
}

void Assigner::applyTarget(const TargetCopy& target) {
  TypeLib* item = nullptr;
  // A missing chain item drops the target. An item that is found is released after the command.
  controller.dispatchCommand(InstCommand::getChainItem, target.chainPos, AssignInfo::partSelector(target.kind), 0, &item);
  if (item == nullptr) return;
  ExternalCtrl ctrl;
  ctrl.kind = ExternalCtrl::parameter;
  ctrl.target = item;
  ctrl.param = target.param;
  ctrl.value = target.step;
  ctrl.tap = target.tap;
  controller.dispatchCommand(InstCommand::applyExternalCtrl, 0, 0, 0, &ctrl);
  item->release();
}

void Assigner::selectProgram(int program) {
  ExternalCtrl ctrl;
  ctrl.kind = ExternalCtrl::patchSelect;
  ctrl.value = wrapProgram(program);
  controller.dispatchCommand(InstCommand::applyExternalCtrl, 0, 0, 0, &ctrl);
}

void Assigner::stepBank(int step) {
  // The shared name list is used only when no other call holds it. A concurrent call fills a local
  // list instead, so neither waits. Only the count is read before the flag is cleared.
  const bool kept = !stepBankNamesTaken.test_and_set(std::memory_order_acquire);
  juce::StringArray own;
  juce::StringArray& names = kept ? stepBankNames : own;
  controller.dispatchCommand(InstCommand::getBankNames, 0, 0, 0, &names);
  const int count = names.size();
  if (kept) stepBankNamesTaken.clear(std::memory_order_release);
  // From no current bank NEXT gives the first and PREV the last.
  int from = controller.dispatchCommand(InstCommand::getCurrentBank, 0, 0, 0, nullptr);
  // With no valid current bank, from becomes -1 for NEXT or count for PREV, so the first step
  // lands on bank 0 or count - 1. With no banks the loop below never runs, so the modulo never
  // sees zero.
  if (from < 0 || from >= count) from = step > 0 ? -1 : count;
  // The nearest valid bank that way round, passing invalid ones; the manager
  // answers from what it remembers, so this reads no bank file.
  for (int k = 1; k <= count; ++k) {
    // Wraps both ways. With 4 banks, NEXT from 3 gives 0 and PREV from 0 gives ((0 - 1) % 4 + 4) %
    // 4 = 3.
    const int bank = ((from + step * k) % count + count) % count;
    if (controller.dispatchCommand(InstCommand::isValidBank, bank, 0, 0, nullptr) != InstCommand::kSuccess) continue;
    ExternalCtrl ctrl;
    ctrl.kind = ExternalCtrl::bankSelect;
    ctrl.value = bank;
    controller.dispatchCommand(InstCommand::applyExternalCtrl, 0, 0, 0, &ctrl);
    return;
  }
}

void Assigner::runGlobalFunction(int machine, int function, int patchNumber, bool state) {
  auto command = [this](int number, int a = 0, int b = 0) { return controller.dispatchCommand(number, a, b, 0, nullptr); };
  switch (function) {
    case GlobalSettingInfo::nextPatch:
    case GlobalSettingInfo::prevPatch:
      // wrapProgram keeps the result in 0..127.
      selectProgram(command(InstCommand::getCurrentProgram) + (function == GlobalSettingInfo::nextPatch ? 1 : -1));
      return;
    case GlobalSettingInfo::nextBank:
    case GlobalSettingInfo::prevBank:
      stepBank(function == GlobalSettingInfo::nextBank ? 1 : -1);
      return;
    case GlobalSettingInfo::patchSelect:
      // Selecting the patch already playing does nothing, and previousPatch stays as it was.
      if (command(InstCommand::getCurrentProgram) == patchNumber) return;
      {
        // Before the request: the record it applies reads it.
        std::lock_guard<std::mutex> guard(lock);
        previousPatch = patchNumber;
      }
      selectProgram(patchNumber);
      return;
    case GlobalSettingInfo::bypass:
    case GlobalSettingInfo::mute: {
      // Bypass is mode 1 and mute mode 2. The H621 follows the switch's toggled state. The H620
      // switch toggles against the current mode instead, so pressing a bypass switch while mute is
      // on gives bypass, not off.
      const int mode = function == GlobalSettingInfo::bypass ? 1 : 2;
      if (machine == kMachineH621) {
        command(InstCommand::setBypassMode, state ? mode : 0, 1);
      } else {
        command(InstCommand::setBypassMode, command(InstCommand::getBypassMode) != mode ? mode : 0, 1);
      }
      return;
    }
    default:
      return;
  }
}

int Assigner::resolve(AssignInfo& info) {
  TypeLib* item = nullptr;
  controller.dispatchCommand(InstCommand::getChainItem, info.chainPos, AssignInfo::partSelector(info.kind), 0, &item);
  info.targetItem = item;
  info.stepLow = 0;
  info.stepHigh = 0;
  if (item == nullptr) return -1;
  // The range is 0 up to the item's step count, never below 0. With no item the range stays 0..0
  // and -1 is returned.
  info.stepHigh = std::max(0, item->getStepCount(info.param));
  if (info.tap) {
    // A tap slot is shown as "TAP" with no label.
    info.names[0] = "TAP";
    info.names[3] = {};
  } else {
    info.names[0] = juce::String(item->getParamName(info.param));
    info.names[3] = juce::String(item->getParamLabel(info.param));
  }
  item->release();
  return 0;
}
