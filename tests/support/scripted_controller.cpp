/*
 * Stands in for the instrument controller in editor tests. dispatchCommand records each command
 * and answers it from a script keyed by command number. sendInstContMes records each message as an
 * id with two numbers, and forwards synchronous layout and tab changes to the editor when one is
 * set. Commands off the message thread are answered with failure unrecorded, so commands is
 * appended on the message thread only. Messages, which other threads can send, are kept under
 * messageLock.
 */
#include "tests/support/scripted_controller.h"

#include "plugin/core/controller/InstContMesBase.h"

namespace yelt::test {
namespace {

ScriptedController::Message recorded(const InstContMesBase& message) {
  // Messages of other types keep 0 and 0, and a layout change sets only first.
  ScriptedController::Message entry{message.getId(), 0, 0};
  if (const auto* layout = dynamic_cast<const InstContMesLayoutChg*>(&message)) entry.first = layout->layout;
  else if (const auto* tab = dynamic_cast<const InstContMesTabChg*>(&message)) entry = {entry.id, tab->tab, tab->selectButton};
  else if (const auto* change = dynamic_cast<const InstContMesBankPatchChg*>(&message))
    entry = {entry.id, change->bank, change->program};
  else if (const auto* changed = dynamic_cast<const InstContMesUpdateChangedPrms*>(&message)) entry.first = changed->which;
  else if (const auto* row = dynamic_cast<const InstContMesAsgnInfToAsgnUI*>(&message))
    entry = {entry.id, row->controller, row->slot};
  else if (const auto* ui = dynamic_cast<const InstContMesUpdateUIFromDSP*>(&message)) entry = {entry.id, ui->sourceKind, ui->value};
  return entry;
}

}  // namespace

void ScriptedController::answer(int command, int result) {
  // Every later call with this number gets result, whatever its arguments.
  script[command] = [result](int, int, void*) { return result; };
}

void ScriptedController::answer(int command, Reply reply) { script[command] = std::move(reply); }

void ScriptedController::readings(int command, int a, std::deque<float> values) {
  floatReadings[{command, a}] = std::move(values);
  // Each call pops the next value for its (command, first argument) pair into the float that data
  // points to; an empty queue or null data leaves that float untouched and still succeeds.
  // Readings for another first argument of the same command share this one reply, since the script
  // is keyed by command alone.
  script[command] = [this, command](int first, int, void* data) {
    auto& queue = floatReadings[{command, first}];
    if (!queue.empty() && data) {
      *static_cast<float*>(data) = queue.front();
      queue.pop_front();
    }
    return InstCommand::kSuccess;
  };
}

namespace {

// The floor's drawing thread reads the chain (command 10) and asks for its
// repaint on its own thread: answered with nothing, not recorded.
bool offMessageThread() { return !juce::MessageManager::existsAndIsCurrentThread(); }

}  // namespace

int ScriptedController::dispatchCommand(int command, int a, int b, int, void* data) {
  // A command off the message thread fails without being recorded, which is why commands needs no
  // lock.
  if (offMessageThread()) return InstCommand::kFailure;
  commands.push_back({command, a, b, data});
  const auto reply = script.find(command);
  // A command with no script answers 0.
  return reply == script.end() ? 0 : reply->second(a, b, data);
}

void ScriptedController::sendInstContMes(InstContMesBase* message) {
  if (!message) return;
  // The pointer holds a reference, so a message nobody else holds is freed on every return below,
  // including the ones that skip it.
  const juce::Message::Ptr owned(message);
  // Only repaint requests are dropped off the message thread; other messages are recorded from any
  // thread.
  if (offMessageThread() && message->getId() == InstContMesId::repaintFloor) return;
  {
    const std::lock_guard<std::mutex> hold(messageLock);
    messages.push_back(recorded(*message));
  }
  // Only synchronous messages reach the editor, and only layout and tab changes; a select button
  // of 1 means the button is selected.
  if (message->getMode() != InstContMesBase::synchronous || !editor) return;
  if (const auto* layout = dynamic_cast<const InstContMesLayoutChg*>(message)) editor->switchLayout(layout->layout);
  else if (const auto* tab = dynamic_cast<const InstContMesTabChg*>(message)) editor->showTab(tab->tab, tab->selectButton == 1);
}

void ScriptedController::setEditorOpen(bool open) {
  editorOpen = open;
  // Closing the editor also hides the tuner page, without recording a tuner change.
  if (!open) tunerPageShown = false;
  flagChanges.push_back(std::string("open ") + (open ? "1" : "0"));
}

void ScriptedController::setTunerPageShown(bool shown) {
  tunerPageShown = shown;
  flagChanges.push_back(std::string("tuner ") + (shown ? "1" : "0"));
}

std::vector<ScriptedController::Command> ScriptedController::commandsNumbered(int number) const {
  std::vector<Command> found;
  for (const auto& command : commands)
    if (command.number == number) found.push_back(command);
  return found;
}

std::vector<int> ScriptedController::commandNumbers() const {
  std::vector<int> numbers;
  for (const auto& command : commands) numbers.push_back(command.number);
  return numbers;
}

std::vector<int> ScriptedController::messageIds() const {
  std::vector<int> ids;
  const std::lock_guard<std::mutex> hold(messageLock);
  for (const auto& message : messages) ids.push_back(message.id);
  return ids;
}

void ScriptedController::clearRecords() {
  // Only the records are emptied; scripted answers and queued readings stay in place.
  commands.clear();
  {
    const std::lock_guard<std::mutex> hold(messageLock);
    messages.clear();
  }
  flagChanges.clear();
}

}  // namespace yelt::test
