// What the assigner talks to, scripted for its tests: a chain of items with
// named parameters and step counts, the commands it issues (recorded), the
// device link's LED commands (recorded) and the controller messages it
// posts. Thread-safe: the thread tests drive it from several threads.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "plugin/core/controller/ExternalCtrl.h"
#include "plugin/core/controller/InstCommandDispatcher.h"
#include "plugin/core/controller/InstContMesBase.h"
#include "plugin/core/device/VendorIOLink.h"
#include "plugin/core/graph/TypeLib.h"

namespace assigner_test {

// A chain item with a fixed number of steps per parameter; binds no module.
class FakeItem : public TypeLib {
public:
  FakeItem(std::int32_t itemKind, int steps);
  int getStepCount(int) override { return steps; }
  std::string getParamName(int index) override { return "Param " + std::to_string(index); }
  std::string getParamLabel(int) override { return "dB"; }
  const int steps;
};

class RecordingLink : public VendorIO::VendorIOLink {
public:
  bool open() override { return true; }
  void close() override {}
  bool isOpen() const override { return true; }
  void sendIdentityRequest() override {}
  void requestDeviceStatus() override {}
  void setLed(int indexAndState) override;
  void sendCalibrationStart() override {}
  void sendCalibrationStep1() override {}
  void sendCalibrationStep2() override {}
  void sendCalibrationEnd() override {}
  void setCalibrationListener(ListnerVendorIOCalibration*) override {}
  VendorIO::VendorDeviceState deviceState() const override { return {}; }
  void driverText(char (&text)[64]) const override { text[0] = 0; }
  void firmwareText(char (&text)[64]) const override { text[0] = 0; }

  std::vector<int> leds() const;
  void forget();

private:
  mutable std::mutex lock;
  std::vector<int> sent;
};

struct AppliedCtrl {
  int kind;
  NetListItem* target;
  int param;
  int value;
  bool tap;
  bool operator==(const AppliedCtrl&) const = default;
};

class FakeAssignerController : public InstCommandDispatcher {
public:
  FakeAssignerController();
  ~FakeAssignerController() override;

  int dispatchCommand(int command, int a, int b, int c, void* data) override;
  // The poster for the assigner; messages are kept and freed with the fake.
  std::function<void(InstContMesBase*)> poster();

  // The edited patch's chain: an item at a position (owned by the fake);
  // command 71 hands out items with a reference added, as TypeLib.
  NetListItem* place(int position, std::int32_t itemKind, int steps = 100);
  void remove(int position);
  void move(int from, int to);

  std::vector<AppliedCtrl> applied() const;
  std::vector<int> bypassModes() const;
  std::vector<ControlEvent> reflected() const;
  std::vector<RTMInf> rtmInfos() const;
  int markedEdited() const;
  int messagesWithId(int id) const;
  void forget();

  RecordingLink link;
  bool active = true;
  bool withLink = true;
  int currentProgram = 0;
  int currentBank = 0;
  int bankCount = 1;
  int bypassMode = 0;

private:
  mutable std::recursive_mutex lock;
  std::map<int, NetListItem*> chain;
  std::vector<AppliedCtrl> ctrls;
  std::vector<int> modes;
  std::vector<ControlEvent> reflections;
  std::vector<std::unique_ptr<InstContMesBase>> messages;
  int edited = 0;
};

}  // namespace assigner_test
