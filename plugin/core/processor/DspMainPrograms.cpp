// DspMain's working patches and bank slots, and the operations the
// controller's commands call. All under dspLock where they change which
// patch is current or what it holds.
#include <vector>

#include "plugin/core/patch/PatchFile.h"
#include "plugin/core/processor/DspMain.h"

// Reads the slot's record into the stored patch and then the edited patch as their pending
// records; false when the slot gives no record or either patch will not read it.
bool DspMain::takeProgramRecord(int program, std::vector<std::uint8_t>& record) {
  if (!patchManager.getPatchRecord(program, record)) return false;
  const std::uint8_t* end = record.data() + record.size();
  return storedPatch->readPatchRecord(record.data(), end) && editedPatch->readPatchRecord(record.data(), end);
}

void DspMain::selectWorkingPatch(int which) {
  const std::lock_guard<std::recursive_mutex> guard(dspLock);
  // Any value other than 0 or 1 gives no patch, so the call does nothing; choosing the patch that
  // is already current does nothing either.
  Patch* next = which == 0 ? editedPatch.get() : which == 1 ? storedPatch.get() : nullptr;
  Patch* previous = currentPatch.load();
  if (!next || next == previous) return;
  // Only the edited patch is given the assigner when its record is applied; the stored patch's
  // record is applied with null.
  next->applyPendingRecord(next == editedPatch.get() ? assigner.get() : nullptr);
  // The instance's own sizes, never what another instance last published.
  const ProcessingFormat format = getProcessingFormat();
  // The block size only grows here, as it does in tellStageSizes.
  if (next->getFormat().blockSize < format.blockSize) next->setBlockSize(format.blockSize);
  next->setSampleRate(format.sampleRate);
  // The incoming patch is silenced and the outgoing one fades out over kPatchFade before the
  // pointer changes, so the audio thread, which reads currentPatch without dspLock, never jumps
  // between two patches at full level.
  next->fadeOutAndWait(kPatchFade, 0);
  previous->fadeOutAndWait(kPatchFade, Patch::kFadeWaits);
  currentPatch = next;
  next->startFadeIn(kPatchFade);
  // The outgoing patch is set back to level at once with a zero-length fade-in, ready for the next
  // switch.
  previous->startFadeIn(0.0);
}

void DspMain::fadeInCurrentPatch(double ms) {
  if (Patch* patch = currentPatch.load()) patch->startFadeIn(ms);
}

void DspMain::fadeOutCurrentPatch(double ms) {
  if (Patch* patch = currentPatch.load()) patch->fadeOutAndWait(ms, Patch::kFadeWaits);
}

bool DspMain::fillFxChain(FxChain& chain, bool fromStored) {
  Patch* patch = fromStored ? storedPatch.get() : editedPatch.get();
  if (!patch) return false;
  patch->fillFxChain(chain);
  return true;
}

bool DspMain::fillFxChainTopLevel(FxChain& chain, bool fromStored) {
  Patch* patch = fromStored ? storedPatch.get() : editedPatch.get();
  if (!patch) return false;
  patch->fillFxChainTopLevel(chain);
  return true;
}

// Does nothing unless the edited patch is the one playing.
void DspMain::replaceAmpModelItem(int mask, TypeLib* item) {
  if (editedPatch && currentPatch.load() == editedPatch.get()) editedPatch->replaceAmpModelPart(mask, item);
}

bool DspMain::removeAmpModelItems(int mask) {
  return editedPatch && currentPatch.load() == editedPatch.get() && editedPatch->removeAmpModelParts(mask);
}

TypeLib* DspMain::getAmpModelItem(int mask) {
  Patch* patch = currentPatch.load();
  return patch ? patch->getAmpModelPart(mask) : nullptr;
}

void DspMain::setPatchLevel(int step) {
  if (Patch* patch = currentPatch.load()) patch->getPatchLevelStage().setLevelStep(step);
}

int DspMain::getPatchLevel() {
  Patch* patch = currentPatch.load();
  return patch ? patch->getPatchLevelStage().getLevelStep() : 0;
}

void DspMain::setPickupSelect(int step) {
  if (Patch* patch = currentPatch.load()) patch->getPickupSelectStage().setLevelStep(step);
}

int DspMain::getPickupSelect() {
  Patch* patch = currentPatch.load();
  return patch ? patch->getPickupSelectStage().getLevelStep() : 0;
}

// The mode goes to both patches, so switching working patches keeps it.
void DspMain::setBypassMode(int mode) {
  Patch* current = currentPatch.load();
  if (!current) return;
  current->setMode(mode);
  (current == editedPatch.get() ? storedPatch : editedPatch)->setMode(mode);
}

int DspMain::getBypassMode() {
  Patch* patch = currentPatch.load();
  return patch ? patch->getMode() : 0;
}

// Without a VU stage the floor is the fixed -20.
int DspMain::getMeterFloor() { return vu ? vu->getLevelDispMin() : -20; }

void DspMain::selectProgram(int n) {
  if (!ensureInitialised()) return;
  const std::lock_guard<std::recursive_mutex> guard(dspLock);
  std::vector<std::uint8_t> record;
  if (!takeProgramRecord(n, record)) return;
  // Applied here because selectWorkingPatch(0) returns early when the edited patch is already
  // current.
  editedPatch->applyPendingRecord(assigner.get());
  selectWorkingPatch(0);
  // Changes only after the record was taken, so a failed slot leaves the program number as it was.
  currentProgram = n;
}

// Only the stored patch takes slot 0's record, applied now only if it is current; otherwise it
// stays pending until selectWorkingPatch(1). The program number becomes 0 even when the read
// fails.
void DspMain::loadFirstProgram() {
  if (!ensureInitialised()) return;
  const std::lock_guard<std::recursive_mutex> guard(dspLock);
  std::vector<std::uint8_t> record;
  if (patchManager.getPatchRecord(0, record) &&
      storedPatch->readPatchRecord(record.data(), record.data() + record.size()) &&
      currentPatch.load() == storedPatch.get())
    storedPatch->applyPendingRecord(nullptr);
  currentProgram = 0;
}

bool DspMain::storeEditedPatch(int bank, int slot) {
  if (!ensureInitialised()) return false;
  const std::lock_guard<std::recursive_mutex> guard(dspLock);
  std::vector<std::uint8_t> record;
  if (!editedPatch->writePatchRecord(assigner.get(), record)) return false;
  const int previousBank = patchManager.getCurrentBank();
  // The new bank stays selected in the patch manager even when the slot is then not written.
  if (!patchManager.selectBank(bank)) return false;
  // A slot that was not saved is not reported as stored.
  if (!patchManager.setPatchRecord(slot, record)) return false;
  // For example, storing to bank 2 slot 5 while program 5 of bank 2 is loaded gives the stored
  // patch the new record as pending and keeps the edited patch current; any other slot is loaded
  // through selectProgram, which takes dspLock again, so it must stay recursive.
  if (bank == previousBank && slot == currentProgram.load()) {
    storedPatch->readPatchRecord(record.data(), record.data() + record.size());
    selectWorkingPatch(0);
  } else {
    selectProgram(slot);
  }
  return true;
}

// Answers false only when the bank cannot be selected; an unreadable file or an unwritten slot
// still answers true, without loading anything.
bool DspMain::importPatchFile(const juce::File& file, int bank, int slot) {
  if (!ensureInitialised()) return false;
  const std::lock_guard<std::recursive_mutex> guard(dspLock);
  std::vector<std::uint8_t> record;
  const bool read = readPatchFile(file, record);
  if (!patchManager.selectBank(bank)) return false;
  if (read && patchManager.setPatchRecord(slot, record)) selectProgram(slot);
  return true;
}

void DspMain::clearWorkingPatch(int which) {
  if (!ensureInitialised() || (which != 0 && which != 1)) return;
  const std::lock_guard<std::recursive_mutex> guard(dspLock);
  // The playing patch is faded out and back in around the reset even when the cleared patch is not
  // the current one.
  fadeOutCurrentPatch(kPatchFade);
  (which == 0 ? editedPatch : storedPatch)->initPatch();
  if (which == 0) assigner->clearAssignments();
  fadeInCurrentPatch(kPatchFade);
}
