#pragma once
// What the controller's suites give an InstController: an owner that keeps
// a real patch manager and the stand-in assigner and records the program
// operations it is asked for, an editor that records what it is told, and a
// message pump for the test's message thread (the main thread).

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <juce_events/juce_events.h>

#include "plugin/core/controller/InstContMesBase.h"
#include "plugin/core/controller/InstControllerOwner.h"
#include "plugin/core/controller/InstanceEditor.h"
#include "plugin/core/device/VendorIOLink.h"
#include "plugin/core/patch/PatchManager.h"
#include "plugin/core/processor/InstCommandTable.h"
#include "tests/plugin/blank_assigner.h"

namespace yelt::test {

// Runs the message loop until the predicate holds or the time is up; answers
// the predicate. Only on the message thread.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Runs everything already queued, and what that posts in turn.
void pumpPending();

class RecordingEditor : public InstanceEditor {
public:
  bool isTunerPageShown() override { return tunerShown; }
  void switchLayout(int layout) override { note("layout " + std::to_string(layout)); }
  void showTab(int tab, bool selectButton) override {
    note("tab " + std::to_string(tab) + (selectButton ? " select" : ""));
  }
  void showTunerPitch(float hz) override { note("pitch " + std::to_string(static_cast<int>(hz))); }
  void refreshAllExceptPatchList() override { note("refresh all"); }
  void refreshPatchList() override { note("refresh patch list"); }
  void refreshVu() override { note("refresh vu"); }
  void refreshAssigner() override { note("refresh assigner"); }
  void repaintSection(Section section) override { note("repaint " + name(section)); }
  void redrawChangedControls(Section section) override { note("changed " + name(section)); }
  void updateValueToolTip() override { note("tooltip"); }
  void showLiveControlValue(const RTMInf& info) override {
    note("live " + std::to_string(info.unit) + (info.pedal ? " pedal " : " switch ") +
         std::to_string(info.controlIndex) + " " + std::to_string(info.value));
  }
  void refreshAssignmentRow(int controller, int slot) override {
    note("row " + std::to_string(controller) + " " + std::to_string(slot));
  }
  void redrawControls(Section section) override { note("redraw " + name(section)); }
  void showTrashCan(bool shown) override { note(shown ? "trash shown" : "trash hidden"); }
  void refreshAssignerButtons() override { note("assigner buttons"); }

  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> guard(lock);
    return recorded;
  }
  // Whether every call came on the thread that owns the message loop.
  bool allOnMessageThread() const { return offThread.load() == 0; }
  bool tunerShown = false;

private:
  static std::string name(Section section) {
    return section == Section::amp ? "amp" : section == Section::cabinet ? "cabinet" : "floor";
  }
  void note(const std::string& call) {
    if (!juce::MessageManager::getInstance()->isThisTheMessageThread()) ++offThread;
    std::lock_guard<std::mutex> guard(lock);
    recorded.push_back(call);
  }
  mutable std::mutex lock;
  std::vector<std::string> recorded;
  std::atomic<int> offThread{0};
};

class FakeOwner : public InstControllerOwner {
public:
  bool isPatchEdited() const override { return edited.load(); }
  void setPatchEdited(bool value) override { edited = value; }
  void reflectControlToHost(const ControlEvent& event) override {
    std::lock_guard<std::mutex> guard(lock);
    reflected.push_back(event);
  }
  ControlEventAssigner* getControlAssigner() override { return assigner; }
  InstanceEditor* getInstanceEditor() override { return editor; }
  PatchManager& getPatchManager() override { return patches; }
  void selectProgram(int program) override {
    std::lock_guard<std::mutex> guard(lock);
    programs.push_back(program);
  }
  void loadFirstProgram() override { ++firstProgramLoads; }
  void refreshHostDisplay() override { ++displayRefreshes; }
  // The command table with no processor behind it.
  int runCommand(InstController& controller, int command, int a, int b, void* data) override {
    return InstCommandTable::dispatch(InstCommandCall{controller, nullptr, a, b, data}, command);
  }

  std::vector<int> selectedPrograms() const {
    std::lock_guard<std::mutex> guard(lock);
    return programs;
  }
  std::vector<ControlEvent> reflectedEvents() const {
    std::lock_guard<std::mutex> guard(lock);
    return reflected;
  }

  std::atomic<bool> edited{false};
  ControlEventAssigner* assigner = nullptr;
  InstanceEditor* editor = nullptr;
  PatchManager patches;
  std::atomic<int> firstProgramLoads{0};
  std::atomic<int> displayRefreshes{0};

private:
  mutable std::mutex lock;
  std::vector<int> programs;
  std::vector<ControlEvent> reflected;
};

// A device link that counts its opens and closes and reports a model; an
// optional callback runs at each open and at its deletion.
class FakeVendorLink : public VendorIO::VendorIOLink {
public:
  explicit FakeVendorLink(int model = 0, std::function<void(const char*)> note = {}) : model(model), note(std::move(note)) {}
  ~FakeVendorLink() override {
    if (note) note("delete device link");
  }
  bool open() override {
    ++opens;
    openNow = true;
    return true;
  }
  void close() override {
    ++closes;
    openNow = false;
  }
  bool isOpen() const override { return openNow.load(); }
  void sendIdentityRequest() override {}
  void requestDeviceStatus() override {}
  void setLed(int indexAndState) override { lastLed = indexAndState; }
  void sendCalibrationStart() override {}
  void sendCalibrationStep1() override {}
  void sendCalibrationStep2() override {}
  void sendCalibrationEnd() override {}
  void setCalibrationListener(ListnerVendorIOCalibration*) override {}
  VendorIO::VendorDeviceState deviceState() const override {
    VendorIO::VendorDeviceState state;
    state.model = model;
    return state;
  }
  void driverText(char (&text)[64]) const override { text[0] = 0; }
  void firmwareText(char (&text)[64]) const override { text[0] = 0; }

  const int model;
  std::atomic<int> opens{0}, closes{0}, lastLed{0};
  std::atomic<bool> openNow{false};

private:
  std::function<void(const char*)> note;
};

}  // namespace yelt::test
