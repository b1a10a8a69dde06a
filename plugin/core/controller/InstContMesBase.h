// The controller messages: what happens in the core and must reach the
// instance's editor (or, for bank changes, its processor) on the message
// thread. Each class fixes its id and its mode; the payload follows.
// Messages are made with new and handed to InstController::sendInstContMes,
// which owns them from then on: the message thread deletes a posted one after
// handling, or when its controller is gone before it arrives.
// Any thread may make and post a message; only the message thread handles.
#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <memory>

class InstController;
class NetListItem;

// A control event as the assigner section shows it.
struct RTMInf {
  int unit = 0;  // 0 the M9v's controls, 1 the P3.4e's
  bool pedal = false;
  int controlIndex = 0;
  int value = 0;  // 0..127
};

class InstContMesBase : public juce::Message {
public:
  enum Mode : int { synchronous = 0, asynchronous = 1 };

  int getId() const { return id; }
  int getMode() const { return mode; }
  InstController* getTarget() const { return target; }
  // Set by the sending controller.
  void setTarget(InstController* controller) { target = controller; }

protected:
  InstContMesBase(int messageId, int messageMode) : id(messageId), mode(messageMode) {}

private:
  const int id;
  const int mode;
  InstController* target = nullptr;
};

// The ids; no message has 10 or 16.
namespace InstContMesId {
enum : int {
  layoutChg = 0,
  tabChg = 1,
  tunerPitchDetect = 2,
  updateAllUIExcPatchMan = 3,
  updatePatchMan = 4,
  updateVU = 5,
  updateAssigner = 6,
  repaintAmp = 7,
  repaintCab = 8,
  repaintFloor = 9,
  bankPatchChg = 11,
  updateChangedPrms = 12,
  rtmInfToAsgnUI = 13,
  asgnInfToAsgnUI = 14,
  updateUIFromDSP = 15,
  dragStart = 17,
  dragEnd = 18,
};
}  // namespace InstContMesId

// Messages without a payload.
template <int Id>
class InstContMesSignal : public InstContMesBase {
public:
  InstContMesSignal() : InstContMesBase(Id, asynchronous) {}
};

using InstContMesUpdateAllUIExcPatchMan = InstContMesSignal<InstContMesId::updateAllUIExcPatchMan>;
using InstContMesUpdatePatchMan = InstContMesSignal<InstContMesId::updatePatchMan>;
using InstContMesUpdateVU = InstContMesSignal<InstContMesId::updateVU>;
using InstContMesUpdateAssigner = InstContMesSignal<InstContMesId::updateAssigner>;
using InstContMesRepaintAmp = InstContMesSignal<InstContMesId::repaintAmp>;
using InstContMesRepaintCab = InstContMesSignal<InstContMesId::repaintCab>;
using InstContMesRepaintFloor = InstContMesSignal<InstContMesId::repaintFloor>;
using InstContMesDragStart = InstContMesSignal<InstContMesId::dragStart>;
using InstContMesDragEnd = InstContMesSignal<InstContMesId::dragEnd>;

class InstContMesLayoutChg : public InstContMesBase {
public:
  enum Layout : int { full = 0, narrow = 1, minimal = 2 };
  explicit InstContMesLayoutChg(int newLayout) : InstContMesBase(InstContMesId::layoutChg, synchronous), layout(newLayout) {}
  const int layout;
};

class InstContMesTabChg : public InstContMesBase {
public:
  enum Tab : int { catalog = 0, tuner = 1, assigner = 2, patch = 3 };
  InstContMesTabChg(int newTab, int selectTabButton)
      : InstContMesBase(InstContMesId::tabChg, synchronous), tab(newTab), selectButton(selectTabButton) {}
  const int tab;
  const int selectButton;
};

// The audio thread reposts one of these once it has been handled, with the
// newest pitch stored in it meanwhile (see InstController).
class InstContMesTunerPitchDetect : public InstContMesBase {
public:
  explicit InstContMesTunerPitchDetect(float hz) : InstContMesBase(InstContMesId::tunerPitchDetect, asynchronous), hz(hz) {}
  float pitch() const { return hz.load(); }
  void setPitch(float newPitch) { hz.store(newPitch); }

private:
  std::atomic<float> hz;
};

class InstContMesBankPatchChg : public InstContMesBase {
public:
  InstContMesBankPatchChg(int bankIndex, int programNumber)
      : InstContMesBase(InstContMesId::bankPatchChg, asynchronous), bank(bankIndex), program(programNumber) {}
  const int bank;
  const int program;
};

class InstContMesUpdateChangedPrms : public InstContMesBase {
public:
  enum Which : int { amp = 0, cabinetAndMic = 1, floor = 2 };
  explicit InstContMesUpdateChangedPrms(int section)
      : InstContMesBase(InstContMesId::updateChangedPrms, asynchronous), which(section) {}
  const int which;
};

// Owns its record: it is freed with the message, handled or not.
class InstContMesRTMInfToAsgnUI : public InstContMesBase {
public:
  explicit InstContMesRTMInfToAsgnUI(RTMInf* info) : InstContMesBase(InstContMesId::rtmInfToAsgnUI, asynchronous), rtmInf(info) {}
  const RTMInf* getInfo() const { return rtmInf.get(); }

private:
  std::unique_ptr<RTMInf> rtmInf;
};

class InstContMesAsgnInfToAsgnUI : public InstContMesBase {
public:
  InstContMesAsgnInfToAsgnUI(int controllerIndex, int slotIndex)
      : InstContMesBase(InstContMesId::asgnInfToAsgnUI, asynchronous), controller(controllerIndex), slot(slotIndex) {}
  const int controller;
  const int slot;
};

// A stage's module reported a value. The item may be gone by the time the
// message is handled, so its kind is taken when the message is made and the
// pointer only names the source.
class InstContMesUpdateUIFromDSP : public InstContMesBase {
public:
  InstContMesUpdateUIFromDSP(const NetListItem* item, int itemKind, int newValue)
      : InstContMesBase(InstContMesId::updateUIFromDSP, asynchronous), source(item), sourceKind(itemKind), value(newValue) {}
  const NetListItem* const source;
  const int sourceKind;
  const int value;
};
