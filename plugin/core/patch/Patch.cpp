/*
 * Holds one patch's sound graph and edits its effect chain. The constructor builds a fixed top
 * graph of pickup select, chain and patch level, then calls initPatch for the first empty
 * container. Chain and amplifier-model edits lock the recursive lock and run inside faded, which
 * fades the top graph out, makes the change and fades it back in. After each change,
 * currentAmpModel, selectedItem and the view flags are kept in step. markViewsChanged sets both
 * view flags, which the two fill calls consume once each, and clears blankChain. Items handed to
 * callers carry an added reference.
 */
#include "plugin/core/patch/Patch.h"

#include "plugin/core/foundation/YAlertDeferral.h"

namespace {

using Guard = YLockGuard<std::recursive_mutex>;

// Maps one part selector to an item kind. A combined mask such as 3 (amp|cabinet) gives 0, which
// callers treat as no part.
int kindOfPart(int part) {
  switch (part) {
    case Patch::ampPart: return NetListItem::amplifier;
    case Patch::cabinetPart: return NetListItem::cabinet;
    case Patch::micPart: return NetListItem::microphone;
    default: return 0;
  }
}

// The first (or last) item of a kind in a container, as a TypeLib.
TypeLib* findPart(const NetList& container, int kind, bool last) {
  // With last set the loop keeps overwriting found and returns the final match; items of the kind
  // that are not TypeLib are skipped.
  TypeLib* found = nullptr;
  for (int i = 0; i < container.getCount(); ++i) {
    NetListItem* item = container.getItem(i);
    if (item->kind != kind) continue;
    if (auto* typeLib = dynamic_cast<TypeLib*>(item)) {
      found = typeLib;
      if (!last) break;
    }
  }
  return found;
}

// Adds the caller's reference before handing the item out; null passes through untouched.
TypeLib* withReference(TypeLib* item) {
  if (item) item->addRef();
  return item;
}

}  // namespace

Patch::Patch(ItemControllerLink* owner, ProcessingFormat startFormat) : controller(owner), format(startFormat) {
  topNet = std::make_unique<NetList>(controller, "");
  topNet->kind = NetListItem::topGraph;
  puSelect = new TypeLibPUSel(controller, format);
  chainNet = new NetList(controller, "");
  chainNet->kind = NetListItem::chainGraph;
  patchLevel = new TypeLibPatchLv(controller, format);
  // The patch holds its stages as well as the top graph does.
  for (NetListItem* stage : {static_cast<NetListItem*>(puSelect), static_cast<NetListItem*>(chainNet),
                             static_cast<NetListItem*>(patchLevel)})
    stage->addRef();
  // The chain gets the format directly because it is built here rather than through newContainer.
  topNet->setBlockSize(format.blockSize);
  topNet->setSampleRate(format.sampleRate);
  chainNet->setBlockSize(format.blockSize);
  chainNet->setSampleRate(format.sampleRate);
  // blankChain starts false, so this first call always builds the initial container; the stages
  // are inserted into the top graph only afterwards.
  initPatch();
  topNet->insertItem(0, puSelect);
  topNet->insertItem(1, chainNet);
  topNet->insertItem(2, patchLevel);
}

// The top graph is cleared first, then the references the constructor added are dropped in reverse
// order of creation.
Patch::~Patch() {
  topNet->clear(true);
  patchLevel->release();
  chainNet->release();
  puSelect->release();
}

// Every container takes the patch's current block size and rate, so setBlockSize and setSampleRate
// must update format for later containers.
NetList* Patch::newContainer() const {
  auto* container = new NetList(controller);
  container->setBlockSize(format.blockSize);
  container->setSampleRate(format.sampleRate);
  return container;
}

void Patch::initPatch() {
  Guard guard(lock);
  puSelect->restoreInitialValues();
  patchLevel->restoreInitialValues();
  name = kBlankName;
  selectedItem = 0;
  pending.reset();
  // Read before markViewsChanged, which clears blankChain.
  const bool stillBlank = blankChain;
  markViewsChanged();
  // A chain that is still the empty container built here last time is not
  // built again.
  if (!stillBlank) {
    chainNet->clear(true);
    NetList* container = newContainer();
    // The active flag is set directly, and currentAmpModel is set to 0 below to match this
    // container at row 0.
    container->active = true;
    chainNet->insertItem(0, container);
    currentAmpModel = 0;
  }
  blankChain = true;
}

void Patch::setBlockSize(int size) {
  Guard guard(lock);
  // Stored so that containers created later by newContainer use the new size.
  format.blockSize = size;
  topNet->setBlockSize(size);
}

void Patch::setSampleRate(double rate) {
  Guard guard(lock);
  format.sampleRate = rate;
  topNet->setSampleRate(rate);
}

ProcessingFormat Patch::getFormat() const {
  Guard guard(lock);
  return format;
}

void Patch::process(double** in, double** out, int n) { topNet->process(in, out, n); }
void Patch::startFadeIn(double ms) { topNet->startFadeIn(ms); }
void Patch::startFadeOut(double ms) { topNet->startFadeOut(ms); }
void Patch::fadeOutAndWait(double ms, int maxWaits) { topNet->fadeOutAndWait(ms, maxWaits); }

void Patch::setMode(int mode) {
  Guard guard(lock);
  if (mode == topNet->getMode()) return;
  // The graph is reset and switched only while faded out; an unchanged mode skips the fade
  // entirely.
  faded(kShortFade, [&] {
    topNet->reset();
    topNet->setMode(mode);
    return true;
  });
}

juce::String Patch::getCurrentName() const {
  Guard guard(lock);
  return pending ? pending->name : name;
}

juce::String Patch::getName() const {
  Guard guard(lock);
  return name;
}

void Patch::setName(const juce::String& newName) {
  Guard guard(lock);
  name = newName;
}

void Patch::markViewsChanged() {
  viewChanged = topViewChanged = true;
  blankChain = false;
}

NetList& Patch::getChain() {
  Guard guard(lock);
  // The caller may change the chain through this reference, so the next initPatch must rebuild it.
  blankChain = false;
  return *chainNet;
}

void Patch::fillFxChain(FxChain& view) {
  Guard guard(lock);
  blankChain = false;
  view.clear();
  // Each view flag is consumed by its own fill call, so each view sees one change exactly once.
  if (viewChanged) {
    view.markChanged();
    viewChanged = false;
  }
  chainNet->buildChain(&view);
}

void Patch::fillFxChainTopLevel(FxChain& view) {
  Guard guard(lock);
  blankChain = false;
  view.clear();
  if (topViewChanged) {
    view.markChanged();
    topViewChanged = false;
  }
  chainNet->fillChain(view);
}

// ---- containers ---------------------------------------------------------

NetList* Patch::containerAt(int position) const {
  NetListItem* item = chainNet->getItem(position);
  // Only items of kind ampModelContainer count; effects at the position give null.
  return item && item->kind == NetListItem::ampModelContainer ? dynamic_cast<NetList*>(item) : nullptr;
}

// The active container, checked: the position may hold an effect by now.
NetList* Patch::activeContainer() const { return currentAmpModel >= 0 ? containerAt(currentAmpModel) : nullptr; }

void Patch::activate(int position) {
  // Clears the flag on every chain item, effects included. The position must hold an item, since
  // getItem's result is not checked.
  for (int i = 0; i < chainNet->getCount(); ++i) chainNet->getItem(i)->active = false;
  chainNet->getItem(position)->active = true;
  currentAmpModel = position;
}

// Picks the first container in chain order; with none, currentAmpModel stays as it was.
void Patch::activateFirstContainer() {
  for (int i = 0; i < chainNet->getCount(); ++i) {
    if (containerAt(i)) {
      activate(i);
      return;
    }
  }
}

// Looks only at the chain's own rows, not inside containers.
int Patch::positionOf(const NetListItem* item) const {
  for (int i = 0; i < chainNet->getCount(); ++i)
    if (chainNet->getItem(i) == item) return i;
  return -1;
}

bool Patch::isAmpModelAt(int position) const {
  Guard guard(lock);
  return containerAt(position) != nullptr;
}

int Patch::getCurrentAmpModel() const {
  Guard guard(lock);
  return currentAmpModel;
}

// ---- chain items --------------------------------------------------------

bool Patch::insertChainItem(int position, NetListItem* item) {
  Guard guard(lock);
  const bool inserted = faded(kChainFade, [&] { return chainNet->insertItem(position, item); });
  if (!inserted) return false;
  // Inserting at or before the active row shifts it: active 2 with insert at 2 becomes 3, and
  // insert at 3 leaves it at 2. An active of -1 stays -1.
  if (currentAmpModel >= position) ++currentAmpModel;
  markViewsChanged();
  return true;
}

bool Patch::removeChainItem(int position) {
  Guard guard(lock);
  if (position < 0 || position >= chainNet->getCount()) return false;
  int containers = 0;
  for (int i = 0; i < chainNet->getCount(); ++i) containers += containerAt(i) ? 1 : 0;
  // Only when the row being removed is the sole container and also the active one is it emptied
  // rather than removed.
  if (position == currentAmpModel && containers == 1 && activeContainer()) {
    // The only amplifier model stays, emptied.
    faded(kChainFade, [&] {
      activeContainer()->clear(true);
      return true;
    });
    markViewsChanged();
    return true;
  }
  // Example: with active 3, removing row 1 gives 2, and removing row 3 gives -1, so
  // activateFirstContainer below picks a new one.
  if (currentAmpModel == position)
    currentAmpModel = -1;
  else if (currentAmpModel > position)
    --currentAmpModel;
  faded(kChainFade, [&] { return chainNet->removeItem(position, true, true); });
  // The selection stays on the same row index, or goes to 0 when the last row was removed.
  selectedItem = position < chainNet->getCount() ? position : 0;
  if (!activeContainer()) activateFirstContainer();
  markViewsChanged();
  return true;
}

bool Patch::moveChainItem(int to, int from) {
  Guard guard(lock);
  // The active container is captured as a pointer, so its new row can be found after the move.
  NetListItem* active = activeContainer();
  if (!faded(kChainFade, [&] { return chainNet->moveItem(from, to); })) return false;
  currentAmpModel = active ? positionOf(active) : -1;
  selectedItem = to;
  markViewsChanged();
  return true;
}

void Patch::selectItem(int position, bool activateContainer) {
  Guard guard(lock);
  blankChain = false;
  selectedItem = position;
  // Selecting an effect never changes the active container.
  if (activateContainer && containerAt(position)) activate(position);
}

int Patch::getSelectedItem() const {
  Guard guard(lock);
  return selectedItem;
}

TypeLib* Patch::getChainItem(int position, int part) {
  Guard guard(lock);
  blankChain = false;
  NetListItem* item = chainNet->getItem(position);
  if (!item) return nullptr;
  // A container row gives its first item of the part's kind; a part of 0 kind yields null.
  if (NetList* container = containerAt(position)) {
    const int kind = kindOfPart(part);
    return kind ? withReference(findPart(*container, kind, false)) : nullptr;
  }
  return withReference(dynamic_cast<TypeLib*>(item));
}

int Patch::getChainPosition(const NetListItem* item) const {
  Guard guard(lock);
  if (!item) return -1;
  for (int i = 0; i < chainNet->getCount(); ++i) {
    if (chainNet->getItem(i) == item) return i;
    // An item nested in a container reports the container's row.
    if (NetList* container = containerAt(i))
      for (int j = 0; j < container->getCount(); ++j)
        if (container->getItem(j) == item) return i;
  }
  return -1;
}

TypeLib* Patch::getAmpModelPart(int part) {
  Guard guard(lock);
  blankChain = false;
  NetList* container = activeContainer();
  const int kind = kindOfPart(part);
  // Takes the last item of the kind, whereas getChainItem takes the first.
  return container && kind ? withReference(findPart(*container, kind, true)) : nullptr;
}

void Patch::replaceAmpModelPart(int part, TypeLib* item) {
  Guard guard(lock);
  NetList* container = activeContainer();
  const int kind = kindOfPart(part);
  if (!container || !kind) {
    // Nobody takes the item: it goes.
    if (item) {
      item->addRef();
      item->release();
    }
    return;
  }
  faded(kShortFade, [&] {
    // Walks backwards so that removals do not shift rows still to be visited.
    for (int i = container->getCount() - 1; i >= 0; --i)
      if (container->getItem(i)->kind == kind) container->removeItem(i, true, true);
    if (!item) return true;
    // The item's kind is overwritten to match the part, whatever it was.
    item->kind = kind;
    int position = 0;
    // Placement: a microphone goes last and an amplifier at 0. A cabinet goes after the first
    // amplifier or before the first microphone, whichever comes first. Example: [amp, mic] with a
    // cabinet scans row 0, finds amp, and inserts at 1, giving [amp, cab, mic]. For [mic] alone
    // the cabinet goes to 0.
    if (kind == NetListItem::microphone) {
      position = container->getCount();
    } else if (kind == NetListItem::cabinet) {
      for (int i = 0; i < container->getCount(); ++i) {
        const int other = container->getItem(i)->kind;
        if (other == NetListItem::amplifier) {
          position = i + 1;
          break;
        }
        if (other == NetListItem::microphone) {
          position = i;
          break;
        }
      }
    }
    if (container->insertItem(position, item)) return true;
    // A refused insert treats the item as unclaimed, like the early return above; views are still
    // marked changed.
    item->addRef();
    item->release();
    return false;
  });
  markViewsChanged();
}

// The mask combines parts, for example 5 removes amplifiers and microphones.
bool Patch::removeAmpModelParts(int mask) {
  Guard guard(lock);
  NetList* container = activeContainer();
  if (!container) return false;
  const bool removed = faded(kShortFade, [&] {
    bool ok = true;
    for (int part : {ampPart, cabinetPart, micPart}) {
      if (!(mask & part)) continue;
      for (int i = container->getCount() - 1; i >= 0; --i)
        if (container->getItem(i)->kind == kindOfPart(part)) ok = container->removeItem(i, true, true) && ok;
    }
    return ok;
  });
  markViewsChanged();
  return removed;
}
