// Commands on banks, programs and files: the bank list and folder (a folder
// under the machine's program files is refused), moving, renaming and storing,
// patch and bank files, blank patches. They tell the host and the other
// instances what changed. Changing ones run on the message thread only.
#include "platform/core/machine_root.h"
#include "plugin/core/controller/InstController.h"
#include "plugin/core/foundation/YException.h"
#include "plugin/core/patch/BlankAssignments.h"
#include "plugin/core/patch/PatchFile.h"
#include "plugin/core/processor/DspMain.h"
#include "plugin/core/processor/InstCommands.h"

namespace InstCommands {
namespace {

// What every successful store, rename or move of a patch tells.
void patchListChanged(const InstCommandCall& call) {
  call.refreshHostDisplay();
  call.broadcast(InstanceEvent::patchListChanged);
}

int selectBankAndProgram(const InstCommandCall& call, int bank, int program) {
  if (!call.patches().selectBank(bank)) return kFail;
  if (call.controller.owner) call.controller.owner->selectProgram(program);
  call.postUpdateAll();
  call.refreshHostDisplay();
  return kOk;
}

// Folders inside the system's program-files folder are refused (a plain,
// case-sensitive test on the full path).
bool isUnderProgramFiles(const juce::String& fullPath) {
  return fullPath.contains(juce::String(platform::program_files_folder().string()));
}

// After a bank appeared or went: the first program, and everyone is told.
int afterBankListChange(const InstCommandCall& call) {
  if (call.controller.owner) call.controller.owner->selectProgram(0);
  call.refreshHostDisplay();
  call.postUpdateAll();
  call.broadcast(InstanceEvent::bankFolderChanged);
  return kOk;
}

}  // namespace

int getCurrentBank(const InstCommandCall& call) { return call.patches().getCurrentBank(); }

int getCurrentProgram(const InstCommandCall& call) { return call.processor->getCurrentProgram(); }

int getBankNames(const InstCommandCall& call) {
  call.patches().copyBankNames(call.arg<juce::StringArray>());
  return kOk;
}

int getPatchNames(const InstCommandCall& call) {
  auto& names = call.arg<juce::StringArray>();
  // Without a current bank the manager logs it and the list stays empty.
  const bool initialised = call.patches().getCurrentBank() >= 0;
  names = call.patches().getPatchNames();
  return result(initialised);
}

int selectBankAndPatch(const InstCommandCall& call) { return selectBankAndProgram(call, call.a, call.b); }

int moveBank(const InstCommandCall& call) {
  if (!call.patches().moveBank(call.a, call.b)) return kFail;
  call.patches().saveBankOrder();
  call.broadcast(InstanceEvent::bankFolderChanged);
  return kOk;
}

int movePatch(const InstCommandCall& call) {
  if (!call.patches().movePatch(call.a, call.b)) return kFail;
  call.processor->setCurrentProgramNumber(call.b);
  patchListChanged(call);
  return kOk;
}

int getBankFolder(const InstCommandCall& call) {
  const juce::String folder = call.patches().getBankFolder();
  call.arg<juce::String>() = folder;
  return result(folder.isNotEmpty());
}

int renameCurrentBank(const InstCommandCall& call) {
  PatchManager& patches = call.patches();
  if (!patches.renameBank(patches.getCurrentBank(), call.arg<const juce::String>())) return kFail;
  patchListChanged(call);
  return kOk;
}

int renamePatch(const InstCommandCall& call) {
  const auto& name = call.arg<const juce::String>();
  if (!call.patches().renamePatch(name, call.a)) return kFail;
  for (Patch* patch : {call.processor->getEditedPatch(), call.processor->getStoredPatch()})
    if (patch) patch->setName(name);
  patchListChanged(call);
  call.postUpdateAll();
  return kOk;
}

int storePatch(const InstCommandCall& call) {
  if (!call.processor->storeEditedPatch(call.a, call.b)) return kFail;
  patchListChanged(call);
  call.postUpdateAll();
  return kOk;
}

int setBankFolder(const InstCommandCall& call) {
  const juce::String path =
      juce::File::getCurrentWorkingDirectory().getChildFile(call.arg<const juce::String>()).getFullPathName();
  if (isUnderProgramFiles(path)) {
    YExceptionInvalidFolder(path).show();
    return kFail;
  }
  PatchManager& patches = call.patches();
  if (!patches.setBankFolder(path)) return kFail;
  selectBankAndProgram(call, 0, 0);
  // Saved before the others are told: they follow the saved folder.
  patches.storeBankFolder();
  call.broadcast(InstanceEvent::bankFolderChanged);
  return kOk;
}

int importPatchFile(const InstCommandCall& call) {
  if (!call.processor->importPatchFile(juce::File(call.arg<const juce::String>()), call.a, call.b)) return kFail;
  call.postUpdateAll();
  call.refreshHostDisplay();
  return kOk;
}

int exportPatchFile(const InstCommandCall& call) {
  std::vector<std::uint8_t> record;
  if (!call.patches().getPatchRecord(call.a, record)) return kFail;
  // Replaced safely: a failed write leaves an existing file as it was.
  if (!writePatchFile(juce::File(call.arg<const juce::String>()), record)) {
    YExceptionAccessDenied().show();
    return kFail;
  }
  return kOk;
}

int importBankFile(const InstCommandCall& call) {
  PatchManager& patches = call.patches();
  if (!patches.importBank(juce::File(call.arg<const juce::String>()))) return kFail;
  selectBankAndProgram(call, patches.getCurrentBank(), 0);
  call.postUpdateAll();
  call.postPatchList();
  call.broadcast(InstanceEvent::patchListChanged);
  return kOk;
}

int exportBankFile(const InstCommandCall& call) {
  PatchManager& patches = call.patches();
  if (!patches.exportBank(juce::File(call.arg<const juce::String>()), patches.getCurrentBank())) {
    YExceptionAccessDenied().show();
    return kFail;
  }
  return kOk;
}

int initEditedPatch(const InstCommandCall& call) {
  call.processor->clearWorkingPatch(0);
  call.postUpdateAll();
  return kFail;
}

int initStoredPatch(const InstCommandCall& call) {
  DspMain& processor = *call.processor;
  processor.clearWorkingPatch(1);
  Patch* stored = processor.getStoredPatch();
  BlankAssignments blank;
  std::vector<std::uint8_t> record;
  if (!stored || !stored->writePatchRecord(&blank, record)) return kFail;
  if (!call.patches().setPatchRecord(processor.getCurrentProgram(), record)) return kFail;
  call.refreshHostDisplay();
  call.postUpdateAll();
  call.broadcast(InstanceEvent::patchListChanged);
  return kOk;
}

int createBank(const InstCommandCall& call) {
  if (!call.patches().createBank()) return kFail;
  return afterBankListChange(call);
}

int deleteBank(const InstCommandCall& call) {
  if (!call.patches().deleteBank(call.a)) return kFail;
  return afterBankListChange(call);
}

int isValidBank(const InstCommandCall& call) { return result(call.patches().isValidBank(call.a)); }

}  // namespace InstCommands
