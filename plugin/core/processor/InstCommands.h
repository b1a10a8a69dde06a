// The handlers of the instance controller's numbered commands, one free
// function per command, and the call record they share. InstCommandTable
// holds them as data with each command's pointer rule; the controller's
// dispatcher is the only caller. Threads are each command's (see
// InstController); the handlers take no lock of their own.
#pragma once

#include "plugin/core/controller/InstCommandDispatcher.h"

class DspMain;
class InstContMesBase;
class InstController;
class PatchManager;

struct InstCommandCall {
  InstController& controller;
  DspMain* processor;  // null when the owner is no processor
  int a;
  int b;
  void* data;

  template <typename T>
  T& arg() const {
    return *static_cast<T*>(data);
  }
  PatchManager& patches() const;
  void post(InstContMesBase* message) const;
  void postUpdateAll() const;  // message 3
  void postPatchList() const;  // message 4
  void broadcast(int event) const;
  void refreshHostDisplay() const;
};

using InstCommandHandler = int (*)(const InstCommandCall& call);

namespace InstCommands {
inline constexpr int kOk = InstCommand::kSuccess;
inline constexpr int kFail = InstCommand::kFailure;
inline int result(bool ok) { return ok ? kOk : kFail; }

// Editing flags, editor queries, hub and assigner (InstCommandsInstance).
int isTunerPageShown(const InstCommandCall&);
int markPatchEdited(const InstCommandCall&);
int noOperation(const InstCommandCall&);
int clearPatchEdited(const InstCommandCall&);
int isPatchEdited(const InstCommandCall&);
int isStoredPatchCurrent(const InstCommandCall&);
int getTunerLib(const InstCommandCall&);
int selectStoredPatch(const InstCommandCall&);
int setBypassMode(const InstCommandCall&);
int getBypassMode(const InstCommandCall&);
int getMeterFloor(const InstCommandCall&);
int isActiveInstance(const InstCommandCall&);
int makeActiveInstance(const InstCommandCall&);
int getAssigner(const InstCommandCall&);
int getVendorIO(const InstCommandCall&);
int findCatalogName(const InstCommandCall&);
int applyExternalCtrl(const InstCommandCall&);
int reflectControlToHost(const InstCommandCall&);

// The patch's structure, wires, amplifier model (InstCommandsPatch).
int loadCombination(const InstCommandCall&);
int getAmpModelTypeUI(const InstCommandCall&);
int removeAmpModelItems(const InstCommandCall&);
int fillFxChain(const InstCommandCall&);
int fillFxChainTopLevel(const InstCommandCall&);
int fillEditedFxChain(const InstCommandCall&);
int insertItem(const InstCommandCall&);
int removeItem(const InstCommandCall&);
int moveItem(const InstCommandCall&);
int selectItem(const InstCommandCall&);
int getSelectedItem(const InstCommandCall&);
int testConnection(const InstCommandCall&);
int connect(const InstCommandCall&);
int disconnect(const InstCommandCall&);
int setOutputFlag(const InstCommandCall&);
int isOutputFlagClear(const InstCommandCall&);
int getChainItem(const InstCommandCall&);
int getChainPosition(const InstCommandCall&);
int isAmpModelAt(const InstCommandCall&);

// Levels, meters, pickup and input (InstCommandsLevels).
int getPatchLevelKnob(const InstCommandCall&);
int getMasterLevelKnob(const InstCommandCall&);
int getPatchName(const InstCommandCall&);
int getPatchLevel(const InstCommandCall&);
int setPatchLevel(const InstCommandCall&);
int getMasterLevel(const InstCommandCall&);
int setMasterLevel(const InstCommandCall&);
int getPatchLevelText(const InstCommandCall&);
int getMasterLevelText(const InstCommandCall&);
int readInputLevel(const InstCommandCall&);
int readOutputLevel(const InstCommandCall&);
int getPickupSelect(const InstCommandCall&);
int setPickupSelect(const InstCommandCall&);
int getInputSource(const InstCommandCall&);
int setInputSource(const InstCommandCall&);
int readVuLevel(const InstCommandCall&);

// Banks, programs and files (InstCommandsBank).
int getCurrentBank(const InstCommandCall&);
int getCurrentProgram(const InstCommandCall&);
int getBankNames(const InstCommandCall&);
int getPatchNames(const InstCommandCall&);
int selectBankAndPatch(const InstCommandCall&);
int moveBank(const InstCommandCall&);
int movePatch(const InstCommandCall&);
int getBankFolder(const InstCommandCall&);
int renameCurrentBank(const InstCommandCall&);
int renamePatch(const InstCommandCall&);
int storePatch(const InstCommandCall&);
int setBankFolder(const InstCommandCall&);
int importPatchFile(const InstCommandCall&);
int exportPatchFile(const InstCommandCall&);
int importBankFile(const InstCommandCall&);
int exportBankFile(const InstCommandCall&);
int initEditedPatch(const InstCommandCall&);
int initStoredPatch(const InstCommandCall&);
int createBank(const InstCommandCall&);
int deleteBank(const InstCommandCall&);
int isValidBank(const InstCommandCall&);
}  // namespace InstCommands
