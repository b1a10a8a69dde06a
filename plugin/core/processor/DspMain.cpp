/*
 * The plug-in's audio processor, built lazily: construction only makes the buses and the host
 * parameters, and ensureInitialised, on the first block or host call that needs it, makes the
 * controller, the bank folder, the stored and edited patches, the assigner and the fixed stages,
 * then applies the saved instance settings. Host parameter values live in an array of atomics that
 * HostParameter reads and writes, and host changes go to the controller as control events. State
 * chunks are a header followed by the edited patch's record. The destructor saves the settings and
 * tears the objects down in dependency order.
 */
#include "plugin/core/processor/DspMain.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include "plugin/core/foundation/SettingsFiles.h"
#include "plugin/core/foundation/YAlertDeferral.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/foundation/YStrings.h"
#include "plugin/core/graph/SharedProcessing.h"
#include "plugin/core/processor/InstCommandTable.h"
#include "plugin/core/processor/StateChunk.h"

namespace {

// The instance whose value this thread is reflecting to the host. The value
// comes back through the parameter on the same thread and is not taken as a
// control event; a value the host sets on another thread meanwhile is.
thread_local const DspMain* reflectingOnThisThread = nullptr;

}  // namespace

// One host parameter: the value is kept in DspMain's array, clamped before
// it is stored, and shown as its mapped control value.
class DspMain::HostParameter : public juce::AudioProcessorParameter {
public:
  HostParameter(DspMain& owner, int index) : owner(owner), index(index) {}

  float getValue() const override { return owner.hostParameter(index); }
  // Stores the clamped value first, so getValue answers it even when the event is not sent;
  // nothing goes to the controller before initialisation or without an assigner.
  void setValue(float value) override {
    const float stored = HostParameters::clampValue(value);
    owner.hostParameters[static_cast<std::size_t>(index)].store(stored);
    // reflectControlToHost marks this thread with the owner before notifying the host, so the
    // value coming straight back here is stored but not sent again as a control event.
    if (reflectingOnThisThread == &owner || !owner.isInitialised() || !owner.assigner) return;
    const HostParameters::Parameter& entry = HostParameters::kTable[static_cast<std::size_t>(index)];
    owner.controller->onHostParameter({entry.eventKind, entry.eventIndex, HostParameters::mapValue(index, stored)});
  }
  float getDefaultValue() const override { return 0.0f; }
  // The table's name, cut to the length the host allows.
  juce::String getName(int maximumLength) const override {
    const auto name = HostParameters::kTable[static_cast<std::size_t>(index)].name;
    return juce::String(name.data(), name.size()).substring(0, maximumLength);
  }
  juce::String getLabel() const override { return {}; }
  // Shows the mapped control value rather than the raw 0..1 value.
  juce::String getText(float value, int) const override {
    return juce::String(HostParameters::mapValue(index, value));
  }
  // The inverse of the display: the text is taken as a control value over 127, so "64" gives about
  // 0.504 before clamping.
  float getValueForText(const juce::String& text) const override {
    return HostParameters::clampValue(text.getFloatValue() / 127.0f);
  }
  bool isAutomatable() const override { return true; }

private:
  DspMain& owner;
  const int index;
};

DspMain::DspMain()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)) {
  // Construction fails with a runtime_error when the instance lock is not held, before the pipe
  // connects or any parameter exists.
  if (!instanceLock.isHeld()) throw std::runtime_error("Multiple Instance not allowed.");
  pipe.connect();
  // One HostParameter per table entry; addParameter takes ownership, and parameterObjects keeps a
  // plain pointer for reflectControlToHost.
  for (int i = 0; i < HostParameters::kCount; ++i) {
    auto parameter = std::make_unique<HostParameter>(*this, i);
    parameterObjects[static_cast<std::size_t>(i)] = parameter.get();
    addParameter(parameter.release());
  }
}

// The settings are stored while the assigner still exists, since storeInstanceSettings reads its
// global settings.
DspMain::~DspMain() {
  pipe.disconnectLink();
  if (initialised.load()) {
    storeInstanceSettings();
    // Out of the registry first: a hardware event on the device library's
    // thread must not reach the assigner once it goes.
    controller->stopMessages();
    controller->leaveHubRegistry();
    assigner.reset();
    if (InstanceData* data = YLazySingleton<InstanceData>::getInstance()) data->save();
  }
  // The current patch pointer is cleared before the patches it may point at are destroyed.
  currentPatch = nullptr;
  storedPatch.reset();
  editedPatch.reset();
  inFsChk.reset();
  outFsChk.reset();
  inMaster.reset();
  outMaster.reset();
  delete tuner.exchange(nullptr);
  vu.reset();
  // The last release of the hub unloads the modules: after every item is gone.
  controller.reset();
}

const juce::String DspMain::getName() const { return "Yelt Qov Plugin"; }

// Asked on every block: hot, beside the processor's block road.
[[gnu::hot]] bool DspMain::ensureInitialised() {
  // The acquire load pairs with the release store at the end, so a thread that sees true also sees
  // every object built here; the check under dspLock lets only one thread build them.
  if (initialised.load(std::memory_order_acquire)) return true;
  const YLockGuard<std::recursive_mutex> guard(dspLock);
  if (initialised.load()) return true;
  pipe.connect();
  refreshHostPosition();
  controller = std::make_unique<InstController>(this);
  controller->joinHub();
  patchManager.initBankFolder();
  for (auto* patch : {&storedPatch, &editedPatch}) *patch = std::make_unique<Patch>(controller.get(), getProcessingFormat());
  currentPatch = editedPatch.get();
  // The assigner sends its messages through a plain controller pointer, so it must be destroyed
  // before the controller, as the destructor does.
  assigner = std::make_unique<Assigner>(*controller, [link = controller.get()](InstContMesBase* message) {
    link->sendInstContMes(message);
  });
  // The stages exist before the settings apply, so the saved output level
  // reaches its stage.
  createFixedStages();
  applyInstanceSettings();
  initialised.store(true, std::memory_order_release);
  return true;
}

// The two FsChk stages are made once and kept; the master and VU stages are rebuilt on each call.
// All but the input master run at the host's block size and rate.
void DspMain::createFixedStages() {
  const ProcessingFormat host{blockSize, hostRate.load()};
  const ProcessingFormat internal = getProcessingFormat();
  ItemControllerLink* link = controller.get();
  if (!inFsChk) inFsChk = std::make_unique<TypeLibFsChkIn>(link, host);
  if (!outFsChk) outFsChk = std::make_unique<TypeLibFsChkOut>(link, host);
  inMaster = std::make_unique<TypeLibInMaster>(link, internal);
  outMaster = std::make_unique<TypeLibOutMaster>(link, host);
  vu = std::make_unique<TypeLibVU>(link, host);
}

// Copies the saved global settings into the assigner, then the input mode and output level. The
// saved patch index is used only when the saved bank file could be selected, else program 0; when
// its record cannot be taken, nothing is applied and currentProgram keeps its value.
void DspMain::applyInstanceSettings() {
  InstanceData* data = YLazySingleton<InstanceData>::getInstance();
  if (!data) return;
  const InstanceData::Values saved = data->copyValues();
  GlobalSettingsRecord global;
  std::copy(std::begin(saved.gsFunction), std::end(saved.gsFunction), global.function);
  std::copy(std::begin(saved.gsPatch), std::end(saved.gsPatch), global.patch);
  global.functionH620 = saved.gsFunctionH620;
  global.patchH620 = saved.gsPatchH620;
  global.enable = saved.assignEnable;
  assigner->readGlobalSettings(global);
  setInputMode(saved.inputSource);
  setOutputLevelValue(saved.masterLv);
  int program = 0;
  if (saved.bankFileName.isNotEmpty() && patchManager.selectBankByFile(juce::File(saved.bankFileName)))
    program = saved.patchIdx;
  std::vector<std::uint8_t> record;
  if (!takeProgramRecord(program, record)) return;
  Patch* current = currentPatch.load();
  // Assignments load only into the edited patch.
  current->applyPendingRecord(current == editedPatch.get() ? assigner.get() : nullptr);
  currentProgram = program;
}

void DspMain::storeInstanceSettings() {
  InstanceData* data = YLazySingleton<InstanceData>::getInstance();
  if (!data) return;
  // Starts from a copy of the saved values, so fields not set here keep theirs; without an
  // assigner the global fields are written as zeros.
  InstanceData::Values values = data->copyValues();
  values.inputSource = inputMode.load();
  values.masterLv = getOutputLevelValue();
  values.bankFileName = patchManager.getCurrentBankPath();
  values.patchIdx = currentProgram.load();
  const GlobalSettingsRecord global = assigner ? assigner->writeGlobalSettings() : GlobalSettingsRecord{};
  std::copy(std::begin(global.function), std::end(global.function), values.gsFunction);
  std::copy(std::begin(global.patch), std::end(global.patch), values.gsPatch);
  values.gsFunctionH620 = global.functionH620;
  values.gsPatchH620 = global.patchH620;
  values.assignEnable = global.enable;
  data->storeValues(values);
}

// Only stereo in and stereo out.
bool DspMain::isBusesLayoutSupported(const BusesLayout& layouts) const {
  return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo() &&
         layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

// Channels are named by their 1-based number and reported as separate channels, not pairs.
const juce::String DspMain::getInputChannelName(int index) const { return juce::String(index + 1); }
const juce::String DspMain::getOutputChannelName(int index) const { return juce::String(index + 1); }
bool DspMain::isInputChannelStereoPair(int) const { return false; }
bool DspMain::isOutputChannelStereoPair(int) const { return false; }

void DspMain::setCurrentProgram(int index) {
  // Selecting the program already current does nothing, so no messages go out.
  if (!ensureInitialised() || index == currentProgram.load()) return;
  selectProgram(index);
  postPatchChangeMessages();
}

const juce::String DspMain::getProgramName(int index) {
  // Without a bank the names are empty, and a host that lists all 128 does
  // not fill the error log with the manager's complaint.
  if (!ensureInitialised() || patchManager.getCurrentBank() < 0) return {};
  const juce::StringArray names = patchManager.getPatchNames();
  // An index outside the bank's patches answers an empty name.
  return index >= 0 && index < names.size() ? names[index] : juce::String();
}

void DspMain::getStateInformation(juce::MemoryBlock& block) {
  // Before initialisation the block is left empty.
  if (!initialised.load(std::memory_order_acquire)) return;
  const YLockGuard<std::recursive_mutex> guard(dspLock);
  std::vector<std::uint8_t> chunk;
  // The header carries the bank path, input mode, output level, program and edited flag; the
  // edited patch's record follows it.
  StateChunk::appendHeader(chunk, patchManager.getCurrentBankPath().toStdString(), inputMode.load(),
                           getOutputLevelValue(), currentProgram.load(), patchEdited.load());
  editedPatch->writePatchRecord(assigner.get(), chunk);
  block.append(chunk.data(), chunk.size());
}

void DspMain::setStateInformation(const void* data, int size) {
  // A null or negative-sized chunk, or one whose header does not read, changes nothing.
  if (!data || size < 0 || !ensureInitialised()) return;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const std::optional<StateChunk::Header> header = StateChunk::readHeader(bytes, static_cast<std::size_t>(size));
  if (!header) return;
  const YLockGuard<std::recursive_mutex> guard(dspLock);
  // Only a whole bank file name selects a bank: a cut path names none, and
  // neither do bytes that are not text.
  const std::optional<juce::String> path = fileNameText(header->bankPath.data(), header->bankPath.size());
  const bool found = path && path->endsWithIgnoreCase(".qvb") && juce::File::isAbsolutePath(*path) &&
                     patchManager.selectBankByFile(juce::File(*path));
  setInputMode(header->inputMode);
  // A header without an output level gives the master stage's initial value.
  setOutputLevelValue(header->outputLevel.value_or(outMaster ? outMaster->getInitialValue(2) : 0.0f));
  // The saved program counts only when its bank was found; else program 0.
  currentProgram = found ? header->program : 0;
  std::vector<std::uint8_t> record;
  // The stored patch only takes the bank's record as pending here; it is not applied.
  if (patchManager.getPatchRecord(currentProgram.load(), record))
    storedPatch->readPatchRecord(record.data(), record.data() + record.size());
  // The edited patch is rebuilt from the bytes after the header, and becomes the working patch
  // only when that record was read.
  if (editedPatch->readPatchRecord(bytes + StateChunk::kHeaderSize, bytes + size)) {
    editedPatch->applyPendingRecord(assigner.get());
    selectWorkingPatch(0);
  }
  patchEdited = header->patchEdited;
  postPatchChangeMessages();
}

float DspMain::hostParameter(int index) const {
  // An index outside the table answers 0.
  if (index < 0 || index >= HostParameters::kCount) return 0.0f;
  return hostParameters[static_cast<std::size_t>(index)].load();
}

void DspMain::reflectControlToHost(const ControlEvent& event) {
  const int parameter = HostParameters::parameterForEvent(event.kind, event.index);
  if (parameter < 0) return;
  // The previous marker is restored afterwards, so a nested reflection on this thread leaves the
  // outer one in place.
  const DspMain* const outer = std::exchange(reflectingOnThisThread, this);
  parameterObjects[static_cast<std::size_t>(parameter)]->setValueNotifyingHost(
      HostParameters::clampValue(static_cast<float>(event.value) / 127.0f));
  reflectingOnThisThread = outer;
}

void DspMain::setOutputLevelValue(float value) {
  // Without the master stage the level is ignored, and reading it answers 0.
  if (outMaster) outMaster->setOutputLevel(value);
}

float DspMain::getOutputLevelValue() { return outMaster ? outMaster->getCurrentValue(2) : 0.0f; }

void DspMain::setInputMode(int mode) {
  // Modes outside 0..2 are ignored, and the current one stays.
  if (mode >= 0 && mode <= 2) inputMode = mode;
}

int DspMain::runCommand(InstController& commanded, int command, int a, int b, void* data) {
  // The command number picks the handler in InstCommandTable, given the commanded controller, this
  // processor and the arguments.
  return InstCommandTable::dispatch(InstCommandCall{commanded, this, a, b, data}, command);
}

void DspMain::postPatchChangeMessages() {
  // Nothing is posted before the controller exists.
  if (!controller) return;
  controller->sendInstContMes(new InstContMesUpdateAllUIExcPatchMan());
  controller->sendInstContMes(new InstContMesUpdatePatchMan());
}

namespace {
// Shared by every processor in the process and read once per createEditor call.
std::atomic<DspMain::EditorFactory> editorFactory{nullptr};
}

void DspMain::installEditorFactory(EditorFactory factory) { editorFactory = factory; }

juce::AudioProcessorEditor* DspMain::createEditor() {
  const EditorFactory factory = editorFactory.load();
  // No editor without an installed factory or an initialised controller; the host gets null.
  if (!factory || !ensureInitialised() || !controller) return nullptr;
  return factory(*this);
}
