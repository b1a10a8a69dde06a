/*
 * Implements the assigner's scripted surroundings: a chain of reference-counted fake items keyed
 * by position, a command dispatcher that answers from public fields and records what it is sent, a
 * poster that keeps each posted message, and an LED link that records each LED command. Each
 * recorder is guarded by its own mutex, recursive for the controller, and the readers return
 * copies so tests can read while other threads keep posting. forget clears every record, LEDs
 * included, but keeps the chain and the settings.
 */
#include "tests/plugin/assigner/assigner_fakes.h"

namespace assigner_test {

// Builds the base with an empty name, no module and both flags false, then sets the inherited kind
// the assigner reads.
FakeItem::FakeItem(std::int32_t itemKind, int stepCount) : TypeLib("", nullptr, false, false), steps(stepCount) {
  kind = itemKind;
}

void RecordingLink::setLed(int indexAndState) {
  std::lock_guard<std::mutex> guard(lock);
  sent.push_back(indexAndState);
}

std::vector<int> RecordingLink::leds() const {
  std::lock_guard<std::mutex> guard(lock);
  return sent;
}

void RecordingLink::forget() {
  std::lock_guard<std::mutex> guard(lock);
  sent.clear();
}

FakeAssignerController::FakeAssignerController() = default;

FakeAssignerController::~FakeAssignerController() {
  // Drops the reference each item got in place; references added by getChainItem belong to whoever
  // received them.
  for (auto& [position, item] : chain) item->release();
}

NetListItem* FakeAssignerController::place(int position, std::int32_t itemKind, int steps) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  auto* item = new FakeItem(itemKind, steps);
  // The chain's own reference; a previous item at the same position loses its reference below, so
  // one item stays there.
  item->addRef();
  if (auto old = chain.find(position); old != chain.end()) old->second->release();
  chain[position] = item;
  return item;
}

void FakeAssignerController::remove(int position) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  if (auto found = chain.find(position); found != chain.end()) {
    found->second->release();
    chain.erase(found);
  }
}

void FakeAssignerController::move(int from, int to) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  // at throws std::out_of_range when from holds no item.
  NetListItem* item = chain.at(from);
  chain.erase(from);
  chain[to] = item;
}

int FakeAssignerController::dispatchCommand(int command, int a, int, int, void* data) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  switch (command) {
    // Counted for markedEdited.
    case InstCommand::markPatchEdited:
      ++edited;
      return InstCommand::kSuccess;
    case InstCommand::getCurrentBank:
      return currentBank;
    case InstCommand::getCurrentProgram:
      return currentProgram;
    case InstCommand::isValidBank:
      // Only banks 0 to bankCount - 1 are valid; with the default of 1, only bank 0.
      return a >= 0 && a < bankCount ? InstCommand::kSuccess : InstCommand::kFailure;
    case InstCommand::setBypassMode:
      // Every mode set is kept in order for bypassModes, and the last one is what getBypassMode
      // returns.
      modes.push_back(a);
      bypassMode = a;
      return InstCommand::kSuccess;
    case InstCommand::getBypassMode:
      return bypassMode;
    case InstCommand::isActiveInstance:
      return active ? InstCommand::kSuccess : InstCommand::kFailure;
    case InstCommand::getVendorIO:
      // The fixture owns the fake: handed out without an owner of its own.
      *static_cast<std::shared_ptr<VendorIO::VendorIOLink>*>(data) =
          withLink ? std::shared_ptr<VendorIO::VendorIOLink>(std::shared_ptr<void>(), &link) : nullptr;
      return withLink ? InstCommand::kSuccess : InstCommand::kFailure;
    case InstCommand::applyExternalCtrl: {
      const auto* ctrl = static_cast<const ExternalCtrl*>(data);
      // Copies the fields at once, so later changes to the passed control do not show in applied.
      ctrls.push_back({ctrl->kind, ctrl->target, ctrl->param, ctrl->value, ctrl->tap});
      return InstCommand::kSuccess;
    }
    case InstCommand::getChainItem: {
      auto found = chain.find(a);
      // data points at a TypeLib pointer to fill; an empty position gives null and failure.
      auto** item = static_cast<TypeLib**>(data);
      *item = found == chain.end() ? nullptr : static_cast<TypeLib*>(found->second);
      if (*item == nullptr) return InstCommand::kFailure;
      (*item)->addRef();
      return InstCommand::kSuccess;
    }
    case InstCommand::getChainPosition:
      // A linear search by pointer; an item not in the chain gives -1.
      for (const auto& [position, item] : chain)
        if (item == data) return position;
      return -1;
    case InstCommand::reflectControlToHost:
      reflections.push_back(*static_cast<const ControlEvent*>(data));
      return InstCommand::kSuccess;
    default:
      // Any other command fails.
      return InstCommand::kFailure;
  }
}

std::function<void(InstContMesBase*)> FakeAssignerController::poster() {
  return [this](InstContMesBase* message) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Takes ownership of each message; it is freed when forget clears the list or the fake is
    // destroyed.
    messages.emplace_back(message);
  };
}

std::vector<AppliedCtrl> FakeAssignerController::applied() const {
  std::lock_guard<std::recursive_mutex> guard(lock);
  return ctrls;
}

std::vector<int> FakeAssignerController::bypassModes() const {
  std::lock_guard<std::recursive_mutex> guard(lock);
  return modes;
}

std::vector<ControlEvent> FakeAssignerController::reflected() const {
  std::lock_guard<std::recursive_mutex> guard(lock);
  return reflections;
}

std::vector<RTMInf> FakeAssignerController::rtmInfos() const {
  std::lock_guard<std::recursive_mutex> guard(lock);
  std::vector<RTMInf> infos;
  for (const auto& message : messages)
    if (message->getId() == InstContMesId::rtmInfToAsgnUI)
      infos.push_back(*static_cast<const InstContMesRTMInfToAsgnUI&>(*message).getInfo());
  return infos;
}

int FakeAssignerController::markedEdited() const {
  std::lock_guard<std::recursive_mutex> guard(lock);
  return edited;
}

int FakeAssignerController::messagesWithId(int id) const {
  std::lock_guard<std::recursive_mutex> guard(lock);
  int count = 0;
  // Counts the posted messages with the given id since the last forget.
  for (const auto& message : messages) count += message->getId() == id ? 1 : 0;
  return count;
}

void FakeAssignerController::forget() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  ctrls.clear();
  modes.clear();
  reflections.clear();
  messages.clear();
  edited = 0;
  // Clears the LED record too, under the link's own lock.
  link.forget();
}

}  // namespace assigner_test
