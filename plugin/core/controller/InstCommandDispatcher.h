// The plug-in core's numbered commands: every editor action and every
// assignment effect is one command (number, a, b, c, data) answering an int.
// Unless a command returns a value, -1 is success and 0 failure; commands 0,
// 4 and 6 answer 1 for true. The instance controller implements it; panel and
// editor tests use a scripted fake. No lock of its own; which thread may
// issue which command is the command's rule.
#pragma once

namespace InstCommand {
enum : int {
  isTunerPageShown = 0,
  markPatchEdited = 1,
  noOperation = 2,
  clearPatchEdited = 3,
  isPatchEdited = 4,
  loadCombination = 5,        // data: const juce::String* module name
  isStoredPatchCurrent = 6,
  getAmpModelTypeUI = 7,      // data: TypeUI**
  removeAmpModelItems = 8,
  fillFxChain = 9,            // data: FxChain* (also 10, 11)
  fillFxChainTopLevel = 10,
  fillEditedFxChain = 11,
  insertItem = 12,            // data: const juce::String* type name
  removeItem = 13,
  moveItem = 14,
  selectItem = 15,
  getSelectedItem = 16,
  testConnection = 17,        // data: WireEnds* (17 to 21)
  connect = 18,
  disconnect = 19,
  setOutputFlag = 20,
  isOutputFlagClear = 21,
  getPatchLevelKnob = 22,     // data: Knob** (also 23), owned by the caller
  getMasterLevelKnob = 23,
  getPatchName = 24,          // data: juce::String* (also 29, 30, 47)
  getPatchLevel = 25,
  setPatchLevel = 26,
  getMasterLevel = 27,
  setMasterLevel = 28,
  getPatchLevelText = 29,
  getMasterLevelText = 30,
  readInputLevel = 31,        // data: float* (also 32, 38)
  readOutputLevel = 32,
  getPickupSelect = 33,
  setPickupSelect = 34,
  getInputSource = 35,
  setInputSource = 36,
  readVuLevel = 38,
  getTunerLib = 39,           // data: TunerLib**
  getCurrentBank = 40,
  getCurrentProgram = 41,
  getBankNames = 42,          // data: juce::StringArray*, filled (also 43)
  getPatchNames = 43,
  selectBankAndPatch = 44,
  moveBank = 45,
  movePatch = 46,
  getBankFolder = 47,
  renameCurrentBank = 48,     // data: const juce::String* (also 49, 51 to 55)
  renamePatch = 49,
  storePatch = 50,
  setBankFolder = 51,
  importPatchFile = 52,
  exportPatchFile = 53,
  importBankFile = 54,
  exportBankFile = 55,
  initEditedPatch = 56,
  initStoredPatch = 57,
  createBank = 58,
  deleteBank = 59,
  isValidBank = 60,
  getMeterFloor = 61,
  selectStoredPatch = 62,
  setBypassMode = 63,
  getBypassMode = 64,
  isActiveInstance = 65,
  makeActiveInstance = 66,
  getAssigner = 67,           // data: ControlEventAssigner**
  getVendorIO = 68,           // data: std::shared_ptr<VendorIO::VendorIOLink>*
  findCatalogName = 69,       // data: CatalogNameQuery*
  applyExternalCtrl = 70,     // data: const ExternalCtrl*
  getChainItem = 71,          // data: TypeLib**, a reference added for the caller
  getChainPosition = 72,      // data: const NetListItem*
  isAmpModelAt = 73,
  reflectControlToHost = 74,  // data: const ControlEvent*
  count = 75,
};
inline constexpr int kSuccess = -1;
inline constexpr int kFailure = 0;
}  // namespace InstCommand

class InstCommandDispatcher {
public:
  virtual ~InstCommandDispatcher() = default;
  virtual int dispatchCommand(int command, int a, int b, int c, void* data) = 0;
  int dispatchPointerCommand(int command, void* data) { return dispatchCommand(command, 0, 0, 0, data); }
};
