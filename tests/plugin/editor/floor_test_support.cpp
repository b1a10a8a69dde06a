/*
 * Implements the floor suites' controller double and their item factory. The fill command clears
 * the FxChain passed in its data pointer and refills it from the entries and input routing last
 * given to setChain, after first running the optional beforeFill hook. Every other command is
 * recorded together with a copy of its wire ends and answered by a scripted reply, or 0 when no
 * reply is set. Each message id is recorded, and repaint messages are also counted so that
 * waitForRepaints can wake. One mutex guards every record, and FloorPanels releases the effect
 * items it created when it is destroyed.
 */
#include "tests/plugin/editor/floor_test_support.h"

#include "plugin/core/controller/InstContMesBase.h"

namespace floortest {

int FloorController::dispatchCommand(int command, int a, int b, int, void* data) {
  if (command == InstCommand::fillFxChainTopLevel) {
    // The hook is copied under the lock and run outside it, so a hook that blocks, like the burst
    // test's, or throws leaves the mutex free for other threads' commands and messages.
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> guard(lock);
      hook = beforeFill;
    }
    if (hook) hook();
    std::lock_guard<std::mutex> guard(lock);
    auto* view = static_cast<FxChain*>(data);
    view->clear();
    if (markChanged) view->markChanged();
    // The change mark applies only to the first fill after setChain; later fills of the same chain
    // leave the view unmarked unless setChain is called again with the flag set.
    markChanged = false;
    for (const Entry& entry : chain) view->add(entry.item->createTypeUI(), entry.item, entry.state);
    view->setInputRouting(input.node, input.pin, input.flag);
    return InstCommand::kSuccess;
  }
  // The data pointer is read as wire ends only for commands from testConnection to
  // isOutputFlagClear; for any other command the record holds a default WireEnds.
  auto* wire = command >= InstCommand::testConnection && command <= InstCommand::isOutputFlagClear ? static_cast<WireEnds*>(data)
                                                                                                   : nullptr;
  std::function<int(int, int, WireEnds*)> reply;
  {
    std::lock_guard<std::mutex> guard(lock);
    commands.push_back({command, a, b, wire ? *wire : WireEnds{}});
    if (auto found = script.find(command); found != script.end()) reply = found->second;
  }
  // The reply runs after the lock is released, so a reply may call back into the controller
  // (answer, commandsNumbered) without deadlocking on the non-recursive mutex.
  return reply ? reply(a, b, wire) : 0;
}

void FloorController::sendInstContMes(InstContMesBase* message) {
  // Holding the message in a reference-counted pointer deletes it when this function returns,
  // unless something else has taken a reference to it.
  const juce::Message::Ptr owned(message);
  {
    std::lock_guard<std::mutex> guard(lock);
    messages.push_back(message->getId());
  }
  if (message->getId() == InstContMesId::repaintFloor) {
    ++repaintCount;
    // The count is raised first and the notification is made under the lock, so a waiter that has
    // just found the count too low cannot miss this wake-up.
    std::lock_guard<std::mutex> guard(lock);
    changed.notify_all();
  }
}

void FloorController::setChain(std::vector<Entry> entries, FxChain::InputRouting routing, bool changedView) {
  std::lock_guard<std::mutex> guard(lock);
  chain = std::move(entries);
  input = routing;
  markChanged = changedView;
}

void FloorController::answer(int command, std::function<int(int, int, WireEnds*)> reply) {
  std::lock_guard<std::mutex> guard(lock);
  script[command] = std::move(reply);
}

std::vector<FloorController::Command> FloorController::commandsNumbered(int number) {
  std::lock_guard<std::mutex> guard(lock);
  std::vector<Command> found;
  for (const Command& command : commands)
    if (command.number == number) found.push_back(command);
  return found;
}

std::vector<int> FloorController::messageIds() {
  std::lock_guard<std::mutex> guard(lock);
  return messages;
}

void FloorController::clearRecords() {
  std::lock_guard<std::mutex> guard(lock);
  commands.clear();
  messages.clear();
}

bool FloorController::waitForRepaints(int count) {
  std::unique_lock<std::mutex> guard(lock);
  // The predicate is checked before any waiting, so a count already reached returns true at once;
  // after 10 seconds the predicate's false is returned.
  return changed.wait_for(guard, std::chrono::seconds(10), [&] { return repaintCount.load() >= count; });
}

FloorPanels::~FloorPanels() {
  // Balances the addRef made in effect(), one release per created item.
  for (TypeLib* item : items) item->release();
}

TypeLib* FloorPanels::effect(const std::string& type) {
  auto* item = new TypeLib(type, &controller, true, true);
  item->kind = NetListItem::effect;
  // The item is given its own reference for the fixture; the destructor drops it.
  item->addRef();
  items.push_back(item);
  return item;
}

}  // namespace floortest
