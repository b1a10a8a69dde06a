// Commands on the patch's structure: combinations (the amplifier, cabinet
// and microphone of a combination put into the edited amplifier model under
// a fade), inserting an effect or an amplifier model at a chain position,
// removing, moving and selecting chain items, wires, the amplifier model's
// panels and the chain views. Structural ones run on the message thread only.
#include "plugin/core/processor/DspMain.h"
#include "plugin/core/controller/InstCommandRecords.h"
#include "plugin/core/controller/InstController.h"
#include "plugin/core/foundation/QovJuce_CombiXml.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/graph/NetList.h"
#include "plugin/core/graph/TypeLib.h"
#include "plugin/core/panels/TypeUI.h"
#include "plugin/core/processor/InstCommands.h"

namespace InstCommands {
namespace {

// insertItem compares against this type name to build an amplifier-model NetList instead of an
// effect.
constexpr const char* kAmpModelType = "AmpMdl";

// An item of this instance: bound at once, with the instance's own block
// size and internal rate.
TypeLib* newTypeLib(const InstCommandCall& call, const juce::String& type, int kind) {
  // Built with this controller and the processor's current processing format, so a new item
  // matches the running block size and rate. The kind is set after construction.
  auto* item = new TypeLib(type.toStdString(), &call.controller, true, true, call.processor->getProcessingFormat());
  item->kind = kind;
  return item;
}

// Structural changes land in the edited patch only while it is current.
Patch* editedWhenCurrent(const InstCommandCall& call) {
  // Gives null while the stored patch is current, so structural changes to the edited patch are
  // skipped.
  Patch* edited = call.processor->getEditedPatch();
  return edited && call.processor->getCurrentPatch() == edited ? edited : nullptr;
}

// The item lookup returns a reference that is dropped at once; only whether an item exists is
// used.
bool hasAmpModelPart(DspMain& processor, int mask) {
  TypeLib* existing = processor.getAmpModelItem(mask);
  if (!existing) return false;
  existing->release();
  return true;
}

// The direction flag is true when the end is an input jack.
Patch::WireEnd sourceEnd(const WireEnds& wire) {
  return {wire.sourcePosition, wire.sourcePin, wire.sourceDirection == WireEnds::input};
}
Patch::WireEnd destinationEnd(const WireEnds& wire) {
  return {wire.destinationPosition, wire.destinationPin, wire.destinationDirection == WireEnds::input};
}

// Assigner targets are refreshed before the UI update is posted.
void afterStructureChange(const InstCommandCall& call) {
  call.processor->updateAssignerTargets();
  call.postUpdateAll();
}

}  // namespace

// The name must equal the entry's amp when a has ampPart, or its cabinet or microphone when a has
// cabinetPart. Otherwise the answer is kFail before any fade. For example, a = cabinetPart with
// the name equal to entry->mic passes.
int loadCombination(const InstCommandCall& call) {
  const auto& name = call.arg<const juce::String>();
  const QovJuce_CombiXml* combinations = YLazySingleton<QovJuce_CombiXml>::getInstance();
  const CombiEntry* entry = combinations ? combinations->findCombination(name) : nullptr;
  if (!entry) return kFail;
  const bool amp = (call.a & Patch::ampPart) && entry->amp == name;
  const bool cabinetOrMic = (call.a & Patch::cabinetPart) && (entry->cabinet == name || entry->mic == name);
  if (!amp && !cabinetOrMic) return kFail;
  DspMain& processor = *call.processor;
  // Items are replaced between a fade-out and a fade-in of the same length.
  processor.fadeOutCurrentPatch(Patch::kChainFade);
  struct Part {
    const juce::String& name;
    int mask;
    int kind;
  };
  const Part parts[] = {{entry->amp, Patch::ampPart, NetListItem::amplifier},
                        {entry->cabinet, Patch::cabinetPart, NetListItem::cabinet},
                        {entry->mic, Patch::micPart, NetListItem::microphone}};
  // The edited-patch check is repeated for each part. A part whose name is not the entry's key
  // keeps any model item already there. For example, if the key is the amp's name and a cabinet
  // exists, the amp is replaced, the cabinet kept and a missing microphone added.
  for (const Part& part : parts) {
    if (part.name.isEmpty() || !editedWhenCurrent(call)) continue;
    if (part.name != entry->key && hasAmpModelPart(processor, part.mask)) continue;
    processor.replaceAmpModelItem(part.mask, newTypeLib(call, part.name, part.kind));
  }
  processor.fadeInCurrentPatch(Patch::kChainFade);
  processor.updateAssignerTargets();
  call.postUpdateAll();
  return kFail;
}

// The panel is cleared first so a missing item leaves it null. The item's reference is dropped
// after its UI is made. If that UI is not a TypeUI, the panel is null but the answer is still kOk.
int getAmpModelTypeUI(const InstCommandCall& call) {
  auto& panel = call.arg<TypeUI*>();
  panel = nullptr;
  TypeLib* item = call.processor->getAmpModelItem(call.a);
  if (!item) return kFail;
  panel = dynamic_cast<TypeUI*>(item->createTypeUI());
  item->release();
  return kOk;
}

// Assigner targets are refreshed and the message posted even when nothing was removed.
int removeAmpModelItems(const InstCommandCall& call) {
  const bool removed = call.processor->removeAmpModelItems(call.a);
  call.processor->updateAssignerTargets();
  call.post(new InstContMesUpdateAssigner());
  return result(removed);
}

// The second argument follows whether the stored patch is current; fillEditedFxChain always passes
// false.
int fillFxChain(const InstCommandCall& call) {
  DspMain& processor = *call.processor;
  return result(processor.fillFxChain(call.arg<FxChain>(), processor.isStoredPatchCurrent()));
}

int fillFxChainTopLevel(const InstCommandCall& call) {
  DspMain& processor = *call.processor;
  return result(processor.fillFxChainTopLevel(call.arg<FxChain>(), processor.isStoredPatchCurrent()));
}

int fillEditedFxChain(const InstCommandCall& call) {
  return result(call.processor->fillFxChain(call.arg<FxChain>(), false));
}

// An amplifier model becomes a NetList whose block size and sample rate are set from the
// processor's format; any other type becomes an effect item. The reference taken here keeps the
// item alive across insertChainItem, and the release after it drops only this function's hold.
// When the insertion succeeds, the item at position a is selected.
int insertItem(const InstCommandCall& call) {
  const auto& type = call.arg<const juce::String>();
  NetListItem* item = nullptr;
  if (type == kAmpModelType) {
    item = new NetList(&call.controller);
    const ProcessingFormat format = call.processor->getProcessingFormat();
    item->setBlockSize(format.blockSize);
    item->setSampleRate(format.sampleRate);
  } else {
    item = newTypeLib(call, type, NetListItem::effect);
  }
  Patch* edited = call.processor->getEditedPatch();
  item->addRef();
  const bool inserted = edited && edited->insertChainItem(call.a, item);
  item->release();  // the chain holds its own reference when inserted
  if (!inserted) return kFail;
  edited->selectItem(call.a, true);
  call.postUpdateAll();
  call.processor->updateAssignerTargets();
  return kOk;
}

// Answers kOk and refreshes assigner and UI even when there is no edited patch.
int removeItem(const InstCommandCall& call) {
  if (Patch* edited = call.processor->getEditedPatch()) edited->removeChainItem(call.a);
  afterStructureChange(call);
  return kOk;
}

// The refresh runs whether or not the move succeeded; only the answer reflects the move.
int moveItem(const InstCommandCall& call) {
  Patch* edited = call.processor->getEditedPatch();
  const bool moved = edited && edited->moveChainItem(call.a, call.b);
  afterStructureChange(call);
  return result(moved);
}

int selectItem(const InstCommandCall& call) {
  if (Patch* current = call.processor->getCurrentPatch()) current->selectItem(call.a, true);
  return kOk;
}

// Answers -1 when there is no current patch.
int getSelectedItem(const InstCommandCall& call) {
  Patch* current = call.processor->getCurrentPatch();
  return current ? current->getSelectedItem() : -1;
}

// Testing and connecting use both ends of the record; disconnect and the flag commands use only
// its destination end.
int testConnection(const InstCommandCall& call) {
  const auto& wire = call.arg<const WireEnds>();
  Patch* current = call.processor->getCurrentPatch();
  return result(current && current->canConnect(sourceEnd(wire), destinationEnd(wire)));
}

int connect(const InstCommandCall& call) {
  const auto& wire = call.arg<const WireEnds>();
  Patch* current = call.processor->getCurrentPatch();
  return result(current && current->connectJacks(sourceEnd(wire), destinationEnd(wire)));
}

int disconnect(const InstCommandCall& call) {
  Patch* current = call.processor->getCurrentPatch();
  return result(current && current->disconnectJack(destinationEnd(call.arg<const WireEnds>())));
}

int setOutputFlag(const InstCommandCall& call) {
  const auto& wire = call.arg<const WireEnds>();
  Patch* current = call.processor->getCurrentPatch();
  return result(current && current->setJackFlag(destinationEnd(wire), wire.flag));
}

int isOutputFlagClear(const InstCommandCall& call) {
  Patch* current = call.processor->getCurrentPatch();
  return result(current && current->isJackFlagClear(destinationEnd(call.arg<const WireEnds>())));
}

// The out pointer is always written, null when there is no edited patch or no item at a and b.
int getChainItem(const InstCommandCall& call) {
  auto& item = call.arg<TypeLib*>();
  Patch* edited = call.processor->getEditedPatch();
  item = edited ? edited->getChainItem(call.a, call.b) : nullptr;
  return result(item != nullptr);
}

// data is cast to the item pointer directly, not read through arg. Its row answers kFail for null
// data, so the handler never gets null. Answers -1 when there is no edited patch.
int getChainPosition(const InstCommandCall& call) {
  Patch* edited = call.processor->getEditedPatch();
  return edited ? edited->getChainPosition(static_cast<const NetListItem*>(call.data)) : -1;
}

// Answers whether the edited patch holds an amplifier model at position a, and kFail when there is
// no edited patch.
int isAmpModelAt(const InstCommandCall& call) {
  Patch* edited = call.processor->getEditedPatch();
  return result(edited && edited->isAmpModelAt(call.a));
}

}  // namespace InstCommands
