// Commands on the instance as a whole: the edited flag, the editor's
// queries, working patch and bypass, the hub's active instance, the
// assigner and device link, and the assigner's external controls (a bank or
// program change posted to the message thread, or one step or tap of a chain
// item's parameter).
#include "plugin/core/processor/DspMain.h"
#include "plugin/core/controller/InstCommandRecords.h"
#include "plugin/core/controller/InstController.h"
#include "plugin/core/controller/InstanceEditor.h"
#include "plugin/core/graph/TypeLib.h"
#include "plugin/core/hub/MultiInstance.h"
#include "plugin/core/processor/InstCommands.h"

// Reaches the patch manager through controller.owner without a null test, so it needs an owner.
// applyExternalCtrl checks owner before calling it.
PatchManager& InstCommandCall::patches() const { return controller.owner->getPatchManager(); }
void InstCommandCall::post(InstContMesBase* message) const { controller.sendInstContMes(message); }
// Each call builds a new message and hands it to the controller through post.
void InstCommandCall::postUpdateAll() const { post(new InstContMesUpdateAllUIExcPatchMan()); }
void InstCommandCall::postPatchList() const { post(new InstContMesUpdatePatchMan()); }
// Passes this controller as the sender of the event.
void InstCommandCall::broadcast(int event) const { MultiInstance::broadcastInstanceEvent(event, &controller); }
void InstCommandCall::refreshHostDisplay() const { controller.owner->refreshHostDisplay(); }

namespace InstCommands {
namespace {

// Message 12's section for an item kind.
int changedSectionOf(int kind) {
  // The amplifier has its own section and the cabinet and microphone share one; every other kind,
  // effects included, maps to the floor section.
  if (kind == NetListItem::amplifier) return InstContMesUpdateChangedPrms::amp;
  if (kind == NetListItem::cabinet || kind == NetListItem::microphone) return InstContMesUpdateChangedPrms::cabinetAndMic;
  return InstContMesUpdateChangedPrms::floor;
}

}  // namespace

// Answers 1 or 0 as a plain boolean, not kOk or kFail.
int isTunerPageShown(const InstCommandCall& call) { return call.controller.isTunerPageShown() ? 1 : 0; }

// With no owner nothing is marked, but the command still answers kOk. applyExternalCtrl also calls
// it after it changes a parameter step.
int markPatchEdited(const InstCommandCall& call) {
  if (call.controller.owner) call.controller.owner->setPatchEdited(true);
  return kOk;
}

int noOperation(const InstCommandCall&) { return kOk; }

int clearPatchEdited(const InstCommandCall& call) {
  if (call.controller.owner) call.controller.owner->setPatchEdited(false);
  return kOk;
}

// Short-circuits, so with no owner the answer is 0 and owner is never dereferenced.
int isPatchEdited(const InstCommandCall& call) {
  return call.controller.owner && call.controller.owner->isPatchEdited() ? 1 : 0;
}

int isStoredPatchCurrent(const InstCommandCall& call) { return call.processor->isStoredPatchCurrent() ? 1 : 0; }

// Hands out the address of the controller's own tuner library member.
int getTunerLib(const InstCommandCall& call) {
  call.arg<TunerLib*>() = &call.controller.tunerLib;
  return kOk;
}

// The update is posted only while an editor is open, so an instance with no editor queues no UI
// message.
int selectStoredPatch(const InstCommandCall& call) {
  call.processor->selectWorkingPatch(call.a);
  if (call.controller.hasOpenEditor()) call.postUpdateAll();
  return kOk;
}

// A nonzero b also asks for a VU meter refresh after the mode changes.
int setBypassMode(const InstCommandCall& call) {
  call.processor->setBypassMode(call.a);
  if (call.b != 0) call.post(new InstContMesUpdateVU());
  return kOk;
}

int getBypassMode(const InstCommandCall& call) { return call.processor->getBypassMode(); }

int getMeterFloor(const InstCommandCall& call) { return call.processor->getMeterFloor(); }

int isActiveInstance(const InstCommandCall& call) {
  return result(MultiInstance::isActiveInstance(&call.controller));
}

// Only broadcasts activeChanged with this controller as the sender; the hub's receivers act on it.
int makeActiveInstance(const InstCommandCall& call) {
  call.broadcast(InstanceEvent::activeChanged);
  return kOk;
}

// The out pointer is always written, null when there is no owner or no assigner, so the caller
// never reads a stale value.
int getAssigner(const InstCommandCall& call) {
  ControlEventAssigner* assigner = call.controller.owner ? call.controller.owner->getControlAssigner() : nullptr;
  call.arg<ControlEventAssigner*>() = assigner;
  return result(assigner != nullptr);
}

// found is read before the move because link is empty afterwards. The caller's shared_ptr then
// holds a reference to the link.
int getVendorIO(const InstCommandCall& call) {
  std::shared_ptr<VendorIO::VendorIOLink> link = MultiInstance::getVendorIO();
  const bool found = link != nullptr;
  call.arg<std::shared_ptr<VendorIO::VendorIOLink>>() = std::move(link);
  return result(found);
}

// The name is cleared first, so a failed lookup leaves it empty. messageThreadEditor gives null
// off the message thread, and that answers kFail.
int findCatalogName(const InstCommandCall& call) {
  auto& query = call.arg<CatalogNameQuery>();
  query.name = {};
  InstanceEditor* editor = call.controller.messageThreadEditor();
  return result(editor && editor->findCatalogName(query.type, query.name));
}

// A bank change posts that bank with program 0. A patch change keeps the current bank and needs an
// owner to read it. Unknown kinds do nothing and still answer kOk.
int applyExternalCtrl(const InstCommandCall& call) {
  const auto& ctrl = call.arg<const ExternalCtrl>();
  switch (ctrl.kind) {
    case ExternalCtrl::bankSelect:
      call.post(new InstContMesBankPatchChg(ctrl.value, 0));
      return kOk;
    case ExternalCtrl::patchSelect:
      if (call.controller.owner) call.post(new InstContMesBankPatchChg(call.patches().getCurrentBank(), ctrl.value));
      return kOk;
    case ExternalCtrl::parameter:
      break;
    default:
      return kOk;
  }
  // A tap is always forwarded. A step is compared first: setting step 3 when it is already 3
  // returns at once, with no edit mark and no message.
  TypeLib* target = ctrl.target;
  if (!target) return kOk;
  if (ctrl.tap) {
    target->tap(ctrl.param, true);
  } else {
    if (target->getParamStep(ctrl.param, true) == ctrl.value) return kOk;
    target->setParamStep(ctrl.param, ctrl.value, true);
    markPatchEdited(call);
  }
  // With no open editor there is no panel or section view to refresh.
  if (!call.controller.hasOpenEditor()) return kOk;
  // The panel is the editor's: only the message thread touches it; other
  // threads leave it to message 12's handler.
  if (call.controller.messageThreadEditor())
    if (ItemPanel* panel = target->getPanel()) panel->refreshValues(ctrl.param, false);
  // Posted from every thread, the message thread included, so the changed section is refreshed.
  call.post(new InstContMesUpdateChangedPrms(changedSectionOf(target->kind)));
  return kOk;
}

// The one handler in this file that answers kFail for a missing owner.
int reflectControlToHost(const InstCommandCall& call) {
  if (!call.controller.owner) return kFail;
  call.controller.owner->reflectControlToHost(call.arg<const ControlEvent>());
  return kOk;
}

}  // namespace InstCommands
