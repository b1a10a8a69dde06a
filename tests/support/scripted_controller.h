// The instance controller as the editor's suites give it: it records every
// command (number, a, b, data) and every controller message, answers
// commands from a script, keeps the editor's flags in order, and hands the
// two synchronous messages (layout, tab) to the registered editor as the
// real controller does. Message thread only, except that any thread may
// send a message (a section's drawing thread posts its repaint); read the
// messages through messageIds while such a thread runs. The floor's
// drawing thread is left out: its commands (reading the chain) get nothing
// and its repaints are not recorded.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/core/controller/EditorControllerLink.h"
#include "plugin/core/controller/InstanceEditor.h"

namespace yelt::test {

class ScriptedController : public EditorControllerLink {
public:
  struct Command {
    int number, a, b;
    void* data;
  };
  // A message as sent: its id and payload values (layout; tab and select;
  // bank and program; section; controller and slot), 0 where none.
  struct Message {
    int id, first, second;
  };
  using Reply = std::function<int(int a, int b, void* data)>;

  // Commands without a script answer 0.
  void answer(int command, int result);
  void answer(int command, Reply reply);
  // A float-reading command (31, 32, 38): each call for `a` writes the next
  // value and answers -1; with none left it writes nothing (no reading).
  void readings(int command, int a, std::deque<float> values);

  int dispatchCommand(int command, int a, int b, int c, void* data) override;
  void sendInstContMes(InstContMesBase* message) override;
  void setEditorOpen(bool open) override;
  void setTunerPageShown(bool shown) override;

  // The commands with this number, in order.
  std::vector<Command> commandsNumbered(int number) const;
  std::vector<int> commandNumbers() const;
  std::vector<int> messageIds() const;
  void clearRecords();

  std::vector<Command> commands;
  std::vector<Message> messages;
  // "open 1", "tuner 0" ... in the order the flags were set.
  std::vector<std::string> flagChanges;
  bool editorOpen = false;
  bool tunerPageShown = false;
  // The editor that registered itself, which receives messages 0 and 1.
  InstanceEditor* editor = nullptr;

private:
  std::map<int, Reply> script;
  std::map<std::pair<int, int>, std::deque<float>> floatReadings;
  mutable std::mutex messageLock;
};

}  // namespace yelt::test
