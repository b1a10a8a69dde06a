/*
 * Connects one instance's core to its editor, processor, assigner and the shared hub. Hardware,
 * host-parameter and MIDI control events all reach the owner's assigner through toAssigner, and
 * numbered commands go to the owner's runCommand. Asynchronous controller messages are posted
 * through a MessagePort and handled under its gate. Synchronous ones run at once on the message
 * thread, or block the caller until that thread runs them. The destructor closes the port before
 * leaving the hub, so no handler reaches a controller being torn down.
 */
#include "plugin/core/controller/InstController.h"

#include <memory>
#include <mutex>

#include "plugin/core/controller/ControlEventAssigner.h"
#include "plugin/core/controller/InstanceEditor.h"
#include "plugin/core/graph/NetListItem.h"
#include "plugin/core/hub/MultiInstance.h"
#include "plugin/core/patch/PatchManager.h"

namespace {

// MIDI controller numbers of the foot controls and the events they stand for.
struct MidiControl {
  int controller;
  int kind;
  int index;
};
// Searched in order for the CC number; e.g. CC 68 becomes kind 2, index 1. A number not listed
// gives no event.
constexpr MidiControl kMidiControls[] = {
    {1, 5, 0}, {4, 4, 0}, {6, 3, 0}, {11, 1, 0}, {65, 2, 0}, {68, 2, 1}, {70, 2, 2}, {71, 2, 3}, {72, 2, 4},
};

// False when no message manager exists, so callers fall back to the atomic flags.
bool onMessageThread() {
  auto* manager = juce::MessageManager::getInstanceWithoutCreating();
  return manager && manager->isThisTheMessageThread();
}

// Amplifier maps to the amp section, cabinet and microphone to the cabinet section, and every
// other kind to the floor.
InstanceEditor::Section sectionOfItemKind(int kind) {
  if (kind == NetListItem::amplifier) return InstanceEditor::Section::amp;
  if (kind == NetListItem::cabinet || kind == NetListItem::microphone) return InstanceEditor::Section::cabinet;
  return InstanceEditor::Section::floor;
}

}  // namespace

// Where the controller's messages are posted. Its gate is held while a
// message is handled; closing it waits for that and cuts the controller off.
class InstController::MessagePort final : public juce::MessageListener {
public:
  explicit MessagePort(InstController& owner) : controller(&owner), selfReference(this) {}

  // The gate is held for the whole handler, so close() on another thread waits for it to finish.
  // The lock is recursive so a handler can reenter through withController on the same thread.
  void handleMessage(const juce::Message& message) override {
    std::lock_guard<std::recursive_mutex> gate(gateLock);
    if (controller) controller->handleMessage(message);
  }
  // Runs f(controller) under the gate unless closed.
  template <typename F>
  void withController(F&& f) {
    std::lock_guard<std::recursive_mutex> gate(gateLock);
    if (controller) f(*controller);
  }
  // Once this returns, no handler is running and none will reach the controller. The atomic flag
  // lets posting threads see the closure without taking the gate.
  void close() {
    std::lock_guard<std::recursive_mutex> gate(gateLock);
    controller = nullptr;
    closed.store(true);
  }
  bool isClosed() const { return closed.load(); }

  // Deleted on the message thread, never while it handles a message of
  // ours; a port whose deletion is still queued when the message manager
  // goes is freed with the queue.
  static void dispose(MessagePort* port) {
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (!manager || manager->isThisTheMessageThread()) {
      delete port;
      return;
    }
    // After this returns, the lambda's copy is the only owner, so the port is deleted when the
    // message thread runs and drops the lambda.
    std::shared_ptr<MessagePort> last(port);
    juce::MessageManager::callAsync([last] {});
  }

private:
  std::recursive_mutex gateLock;
  InstController* controller;  // under gateLock; null once closed
  std::atomic<bool> closed{false};
  // Made once here, so that posting from several threads never creates the
  // listener's shared reference concurrently.
  juce::WeakReference<juce::MessageListener> selfReference;
};

// One pitch message is made here and reposted for every tuner update; its target is set so
// handleMessage accepts it.
InstController::InstController(InstControllerOwner* ownerProcessor)
    : owner(ownerProcessor), port(new MessagePort(*this)), pitchMessage(new InstContMesTunerPitchDetect(0.0f)) {
  static_cast<InstContMesBase*>(pitchMessage.get())->setTarget(this);
}

// The port closes first, so no handler runs while the hub is left and released. The port itself
// may outlive this object until the message thread deletes it.
InstController::~InstController() {
  stopMessages();
  leaveHubRegistry();
  releaseHub();
  MessagePort::dispose(port);
}

// The exchange makes a second call a no-op; holdsHub records that releaseHub owes the hub one
// release.
void InstController::joinHub() {
  if (registered.exchange(true)) return;
  holdsHub = true;
  MultiInstance::registerInstController(this);
}

void InstController::leaveHubRegistry() {
  if (registered.exchange(false)) MultiInstance::leaveRegistry(this);
}

void InstController::releaseHub() {
  if (holdsHub.exchange(false)) MultiInstance::releaseHub();
}

bool InstController::isRegistered() const { return MultiInstance::isRegistered(this); }

InstanceEditor* InstController::editor() const { return owner ? owner->getInstanceEditor() : nullptr; }

// Null messages are ignored; otherwise ownership passes here, and every path below posts, runs or
// frees the message.
void InstController::sendInstContMes(InstContMesBase* message) {
  if (!message) return;
  message->setTarget(this);
  if (message->getMode() == InstContMesBase::asynchronous) {
    // No lock here: the audio thread posts too. A message posted while the
    // gate closes is dropped by the port.
    if (!port->isClosed()) {
      port->postMessage(message);
      return;
    }
    // Nobody will handle it: free it as a handled one would be.
    const juce::Message::Ptr dropped(message);
    return;
  }
  if (message->getMode() != InstContMesBase::synchronous) {
    const juce::Message::Ptr dropped(message);
    return;
  }
  // Synchronous messages run right away on the message thread, or when no message manager exists.
  auto* manager = juce::MessageManager::getInstanceWithoutCreating();
  if (!manager || manager->isThisTheMessageThread()) {
    handleSyncMessage(message);
    return;
  }
  // callFunctionOnMessageThread blocks until the function has run, so this stack record outlives
  // the call.
  struct Call {
    InstController* controller;
    InstContMesBase* message;
  } call{this, message};
  manager->callFunctionOnMessageThread(
      [](void* argument) -> void* {
        auto* c = static_cast<Call*>(argument);
        c->controller->handleSyncMessage(c->message);
        return nullptr;
      },
      &call);
}

void InstController::handleSyncMessage(InstContMesBase* message) {
  // Taking ownership first frees the message on every return, including a foreign target or a
  // closed port.
  const juce::Message::Ptr owned(message);  // freed when handled
  if (!message || message->getTarget() != this) return;
  port->withController([message](InstController& controller) { controller.handleSync(*message); });
}

// Only layout and tab changes act, and only while an editor exists; a selectButton of 1 also
// selects the tab's button.
void InstController::handleSync(const InstContMesBase& message) {
  InstanceEditor* open = editor();
  if (!open) return;
  if (const auto* layout = dynamic_cast<const InstContMesLayoutChg*>(&message))
    open->switchLayout(layout->layout);
  else if (const auto* tab = dynamic_cast<const InstContMesTabChg*>(&message))
    open->showTab(tab->tab, tab->selectButton == 1);
}

void InstController::handleMessage(const juce::Message& message) {
  // Ignores non-controller messages, those of another controller, synchronous ones and anything
  // arriving after the port closed.
  const auto* controllerMessage = dynamic_cast<const InstContMesBase*>(&message);
  if (!controllerMessage || controllerMessage->getTarget() != this) return;
  if (controllerMessage->getMode() != InstContMesBase::asynchronous || port->isClosed()) return;
  handleAsync(*controllerMessage, editor());
}

void InstController::handleAsync(const InstContMesBase& message, InstanceEditor* open) {
  const int id = message.getId();
  // Cleared before the pitch is read: a pitch stored after this posts again.
  if (&message == pitchMessage.get()) pitchQueued.store(false);
  // Bank changes act on the processor's patches, so they run even with no editor open.
  if (id == InstContMesId::bankPatchChg) {
    const auto& change = static_cast<const InstContMesBankPatchChg&>(message);
    changeBankAndProgram(change.bank, change.program);
    return;
  }
  // Everything else is for the editor only; message 13's record goes with
  // the message either way.
  if (!open) return;
  switch (id) {
    case InstContMesId::tunerPitchDetect:
      open->showTunerPitch(static_cast<const InstContMesTunerPitchDetect&>(message).pitch());
      break;
    case InstContMesId::updateAllUIExcPatchMan:
      open->refreshAllExceptPatchList();
      break;
    case InstContMesId::updatePatchMan:
      open->refreshPatchList();
      break;
    case InstContMesId::updateVU:
      open->refreshVu();
      break;
    case InstContMesId::updateAssigner:
      open->refreshAssigner();
      break;
    case InstContMesId::repaintAmp:
      open->repaintSection(InstanceEditor::Section::amp);
      break;
    case InstContMesId::repaintCab:
      open->repaintSection(InstanceEditor::Section::cabinet);
      break;
    case InstContMesId::repaintFloor:
      open->repaintSection(InstanceEditor::Section::floor);
      break;
    case InstContMesId::updateChangedPrms: {
      const int which = static_cast<const InstContMesUpdateChangedPrms&>(message).which;
      // Values outside 0..2 are ignored rather than cast to an editor section.
      if (which < InstContMesUpdateChangedPrms::amp || which > InstContMesUpdateChangedPrms::floor) break;
      open->redrawChangedControls(static_cast<InstanceEditor::Section>(which));
      open->updateValueToolTip();
      break;
    }
    case InstContMesId::rtmInfToAsgnUI:
      if (const RTMInf* info = static_cast<const InstContMesRTMInfToAsgnUI&>(message).getInfo())
        open->showLiveControlValue(*info);
      break;
    case InstContMesId::asgnInfToAsgnUI: {
      const auto& row = static_cast<const InstContMesAsgnInfToAsgnUI&>(message);
      open->refreshAssignmentRow(row.controller, row.slot);
      break;
    }
    case InstContMesId::updateUIFromDSP: {
      // Only the amplifier, cabinet, microphone and effect kinds redraw; e.g. a microphone redraws
      // the cabinet section.
      const int kind = static_cast<const InstContMesUpdateUIFromDSP&>(message).sourceKind;
      if (kind == NetListItem::amplifier || kind == NetListItem::cabinet || kind == NetListItem::microphone ||
          kind == NetListItem::effect)
        open->redrawControls(sectionOfItemKind(kind));
      break;
    }
    case InstContMesId::dragStart:
      open->showTrashCan(true);
      break;
    case InstContMesId::dragEnd:
      open->showTrashCan(false);
      break;
    default:
      break;
  }
}

// Nothing changes unless the bank can be selected. After the program loads, both UI parts refresh,
// the edited mark is cleared and the host display is updated.
void InstController::changeBankAndProgram(int bank, int program) {
  if (!owner || !owner->getPatchManager().selectBank(bank)) return;
  owner->selectProgram(program);
  sendInstContMes(new InstContMesUpdateAllUIExcPatchMan());
  sendInstContMes(new InstContMesUpdatePatchMan());
  dispatchCommand(InstCommand::clearPatchEdited, 0, 0, 0, nullptr);
  owner->refreshHostDisplay();
}

void InstController::stopMessages() { port->close(); }

// The second argument is unused. Editor work happens only when this runs on the message thread;
// the assigner steps run on any thread.
void InstController::onInstanceEvent(int type, int) {
  switch (type) {
    case InstanceEvent::activeChanged:
      if (ControlEventAssigner* assigner = owner ? owner->getControlAssigner() : nullptr) assigner->dropConnection();
      if (InstanceEditor* open = messageThreadEditor()) open->refreshAssignerButtons();
      break;
    case InstanceEvent::deviceIdentified: {
      MultiInstance* hub = MultiInstance::getInstanceIfCreated();
      // Model 1 sets 'H' and model 2 sets 'I'; with no hub or any other model the assigner is not
      // told.
      const int model = hub ? hub->identifiedModel() : 0;
      ControlEventAssigner* assigner = owner ? owner->getControlAssigner() : nullptr;
      if (assigner && model == 1) assigner->setMachineModel('H');
      if (assigner && model == 2) assigner->setMachineModel('I');
      break;
    }
    case InstanceEvent::patchListChanged:
      rescanBankFolder(messageThreadEditor());
      break;
    case InstanceEvent::bankFolderChanged:
      followBankFolder(messageThreadEditor());
      break;
    case InstanceEvent::hardwareControl:
      if (MultiInstance* hub = MultiInstance::getInstanceIfCreated()) onHardwareControl(hub->currentControlEvent());
      break;
    default:
      break;
  }
}

// The folder is rescanned even with no editor; only an editor obtained on the message thread is
// refreshed.
void InstController::rescanBankFolder(InstanceEditor* open) {
  if (!owner) return;
  owner->getPatchManager().scanBankFolder();
  if (!open) return;
  open->refreshAssigner();
  sendInstContMes(new InstContMesUpdatePatchMan());
}

void InstController::followBankFolder(InstanceEditor* open) {
  if (!owner) return;
  PatchManager& patches = owner->getPatchManager();
  // An unchanged folder needs only a rescan; a different one resets to its first bank and first
  // program.
  if (PatchManager::getSavedBankFolder() == patches.getBankFolder()) {
    rescanBankFolder(open);
    return;
  }
  patches.initBankFolder();
  patches.selectBank(0);
  owner->loadFirstProgram();
  // The edited patch still holds the previous sound.
  markPatchEdited();
  if (open) sendInstContMes(new InstContMesUpdatePatchMan());
}

// Without an owner or an assigner the event is dropped.
void InstController::toAssigner(const ControlEvent& event, ControlSource source) {
  if (ControlEventAssigner* assigner = owner ? owner->getControlAssigner() : nullptr)
    assigner->onControlEvent(event, source);
}

void InstController::onHardwareControl(const ControlEvent& event) { toAssigner(event, ControlSource::hardware); }

void InstController::onHostParameter(const ControlEvent& event) { toAssigner(event, ControlSource::hostParameter); }

std::optional<ControlEvent> InstController::midiControlEvent(const std::uint8_t* bytes, int size) {
  // Needs three bytes and a control-change status on any channel; e.g. B3 41 7F is CC 65 and
  // becomes kind 2, index 0, value 127.
  if (!bytes || size < 3 || (bytes[0] & 0xF0) != 0xB0) return std::nullopt;
  for (const MidiControl& control : kMidiControls)
    if (control.controller == bytes[1]) return ControlEvent{control.kind, control.index, bytes[2] & 0x7F};
  return std::nullopt;
}

void InstController::routeMidiCc(const std::uint8_t* bytes, int size) {
  if (const auto event = midiControlEvent(bytes, size)) toAssigner(*event, ControlSource::midi);
}

// The third argument is not passed on; with no owner the answer is 0, the failure code.
int InstController::dispatchCommand(int command, int a, int b, int, void* data) {
  return owner ? owner->runCommand(*this, command, a, b, data) : 0;
}

void InstController::setEditorOpen(bool open) {
  // Closing also clears the tuner flag, so a reopened editor counts as off the tuner page until
  // setTunerPageShown says otherwise.
  if (!open) tunerPageShown = false;
  editorOpen = open;
}

void InstController::setTunerPageShown(bool shown) { tunerPageShown = shown; }

// On the message thread the owner's editor is asked directly; elsewhere only the flag set by
// setEditorOpen is read.
bool InstController::hasOpenEditor() const {
  if (onMessageThread()) return editor() != nullptr;
  return editorOpen.load();
}

bool InstController::isTunerPageShown() const {
  if (onMessageThread()) {
    InstanceEditor* open = editor();
    return open && open->isTunerPageShown();
  }
  return tunerPageFlagged();
}

// Asked on every block: hot, beside the processor's block road.
[[gnu::hot]] bool InstController::tunerPageFlagged() const { return editorOpen.load() && tunerPageShown.load(); }

InstanceEditor* InstController::messageThreadEditor() const { return onMessageThread() ? editor() : nullptr; }

void InstController::markPatchEdited() { dispatchCommand(InstCommand::markPatchEdited, 0, 0, 0, nullptr); }

// Every block of the tuner page comes here on the audio thread: no message is
// made, and while one waits for the message thread the pitch is only stored
// in it, so that thread shows the newest one.
void InstController::postTunerPitchDetect(float hz) {
  auto* message = static_cast<InstContMesTunerPitchDetect*>(pitchMessage.get());
  message->setPitch(hz);
  // The pitch is stored even when nothing is posted; with no message manager or a closed port it
  // is only kept.
  if (!juce::MessageManager::getInstanceWithoutCreating() || port->isClosed()) return;
  // At most one post is outstanding: e.g. three blocks before the message thread handles it post
  // once, and it shows the third pitch.
  if (pitchQueued.exchange(true)) return;
  port->postMessage(message);
}

void InstController::postUpdateUIFromDSP(NetListItem* item, std::int32_t step) {
  // The kind is read now, while the item exists; a null item gives kind 0.
  sendInstContMes(new InstContMesUpdateUIFromDSP(item, item ? item->kind : 0, step));
}
