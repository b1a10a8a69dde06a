// The effect floor's suites: a controller that the drawing thread may call
// from its own thread (command 10 fills the chain view from the test's
// items; every other command is recorded and answered from a script), and
// the installed test types' panels in real chains.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "plugin/core/controller/EditorControllerLink.h"
#include "plugin/core/controller/InstCommandRecords.h"
#include "plugin/core/patch/FxChain.h"
#include "tests/plugin/panels/panels_test_support.h"

namespace floortest {

// A state whose first output goes to node's pin.
inline FxState routedTo(int node, int pin = 0, int flag = 0) {
  FxState state;
  state.dstNode[0] = node;
  state.dstPin[0] = pin;
  state.flag[0] = flag;
  return state;
}

class FloorController : public EditorControllerLink {
public:
  struct Entry {
    NetListItem* item;
    FxState state;
  };
  struct Command {
    int number, a, b;
    WireEnds wire;
  };

  int dispatchCommand(int command, int a, int b, int c, void* data) override;
  void sendInstContMes(InstContMesBase* message) override;
  void setEditorOpen(bool) override {}
  void setTunerPageShown(bool) override {}

  // The chain command 10 gives from now on.
  void setChain(std::vector<Entry> entries, FxChain::InputRouting input, bool changed = true);
  // Runs inside command 10 before it fills (to hold it or make it throw).
  std::function<void()> beforeFill;
  void answer(int command, std::function<int(int a, int b, WireEnds* wire)> reply);
  std::vector<Command> commandsNumbered(int number);
  std::vector<int> messageIds();
  void clearRecords();
  int repaints() const { return repaintCount.load(); }
  // Waits until at least `count` repaint messages came; false after 10 s.
  bool waitForRepaints(int count);

private:
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Entry> chain;
  FxChain::InputRouting input;
  bool markChanged = true;
  std::map<int, std::function<int(int, int, WireEnds*)>> script;
  std::vector<Command> commands;
  std::vector<int> messages;
  std::atomic<int> repaintCount{0};
};

// Items of the installed test types with their panels, kept for the test.
class FloorPanels : public paneltest::InstalledPanels {
protected:
  ~FloorPanels() override;
  TypeLib* effect(const std::string& type);
  std::vector<TypeLib*> items;
};

}  // namespace floortest
