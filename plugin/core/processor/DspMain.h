#pragma once
// The plug-in's audio processor, one per instance, made by the VST 2.x
// wrapper through createPluginFilter. It holds the instance lock for its
// whole life (a second instance on another thread fails to load with
// "Multiple Instance not allowed."), presents the nine host parameters, the
// 128 programs and the stereo buses, and owns what the instance processes
// and remembers: the two working patches (edited and stored, one of them
// current), the fixed stages around them, the bank folder's patch manager
// and the assigner. Construction does almost nothing; the first processing,
// program, state or editor call initialises (ensureInitialised).
//
// The road of a block, in double precision on two channels: the input
// converter (host rate to the instance's internal rate), input mode, tuner
// while its page shows, input master, the current patch, the output
// converter, output master and VU stage. Items of this instance are told
// its own block size and internal rate, never another instance's.
//
// It owns its controller (InstController), through which the assigner, the
// instance hub and the editor act on it; the first controller registered in
// a process brings up the process-wide objects (module loader among them),
// the last one let go takes them down.
//
// Threads and locks: processing and preparation run under the wrapper's
// callback lock; initialisation, program, bank and state operations under
// dspLock (host threads and the message thread); parameters may be set from
// any thread. The current patch, the input mode, the program and the host
// parameters are atomic, so the audio thread reads them without dspLock.
// Alerts raised under dspLock wait for its release (YLockGuard).

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "plugin/core/assigner/Assigner.h"
#include "plugin/core/controller/InstController.h"
#include "plugin/core/controller/InstControllerOwner.h"
#include "plugin/core/graph/ProcessingFormat.h"
#include "plugin/core/graph/TypeLibFixed.h"
#include "plugin/core/patch/FxChain.h"
#include "plugin/core/patch/Patch.h"
#include "plugin/core/patch/PatchManager.h"
#include "plugin/core/processor/HostParameters.h"
#include "plugin/core/processor/HostPipeConnection.h"
#include "plugin/core/processor/InstanceLock.h"
#include "plugin/core/processor/RoadBuffers.h"

class DspMain : public juce::AudioProcessor, public InstControllerOwner {
public:
  // Throws "Multiple Instance not allowed." when the instance lock is held
  // by another thread.
  DspMain();
  ~DspMain() override;

  const juce::String getName() const override;
  void prepareToPlay(double sampleRate, int estimatedBlockSize) override;
  void releaseResources() override;
  void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
  bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

  const juce::String getInputChannelName(int index) const override;
  const juce::String getOutputChannelName(int index) const override;
  bool isInputChannelStereoPair(int index) const override;
  bool isOutputChannelStereoPair(int index) const override;

  double getTailLengthSeconds() const override { return 0.0; }
  bool acceptsMidi() const override { return true; }
  bool producesMidi() const override { return false; }

  // The editor library installs its factory (the plug-in does, before any
  // instance is made); without one no editor is made.
  using EditorFactory = juce::AudioProcessorEditor* (*)(DspMain& processor);
  static void installEditorFactory(EditorFactory factory);
  // The installed factory's editor of the initialised instance; null without
  // a factory or while the instance cannot initialise.
  juce::AudioProcessorEditor* createEditor() override;
  bool hasEditor() const override { return true; }

  int getNumPrograms() override { return kProgramCount; }
  int getCurrentProgram() override { return currentProgram.load(); }
  void setCurrentProgram(int index) override;
  const juce::String getProgramName(int index) override;
  void changeProgramName(int, const juce::String&) override {}

  void getStateInformation(juce::MemoryBlock& block) override;
  void setStateInformation(const void* data, int size) override;

  // The value last set by the host or reflected to it (0 for i outside 0..8).
  float hostParameter(int index) const;
  // Pushes a control event's value to its parameter and tells the host
  // (foot switches 0..4 only). The value's way back through the parameter on
  // this thread is no new control event.
  void reflectControlToHost(const ControlEvent& event) override;

  // Set-up on first use; false only while it cannot run.
  bool ensureInitialised();
  bool isInitialised() const { return initialised.load(std::memory_order_acquire); }

  // Host rate to the converters; the internal rate they report is told to
  // the internal-rate stages. An unsupported rate posts the alert.
  void setStageSampleRates(double hostRate);
  // Buffers and stage sizes only grow; the process-wide block size follows
  // the last block.
  void setProcessingBlockSize(int n);
  // The host's play position into the process-wide record; tempo 120 and
  // 4/4 without a play head.
  void refreshHostPosition();
  int roadCapacity() const { return buffers.capacity(); }
  // What this instance's internal-rate items are told: the samples a piece
  // may carry at the internal rate, and that rate.
  ProcessingFormat getProcessingFormat() const;
  double getInternalRate() const { return internalRate.load(); }

  // Working patches: 0 edited, 1 stored.
  void selectWorkingPatch(int which);
  bool isStoredPatchCurrent() const { return currentPatch.load() == storedPatch.get() && storedPatch; }
  Patch* getCurrentPatch() const { return currentPatch.load(); }
  Patch* getEditedPatch() const { return editedPatch.get(); }
  Patch* getStoredPatch() const { return storedPatch.get(); }
  void fadeInCurrentPatch(double ms);
  void fadeOutCurrentPatch(double ms);
  bool fillFxChain(FxChain& chain, bool fromStored);
  bool fillFxChainTopLevel(FxChain& chain, bool fromStored);
  // On the edited patch's active amplifier model, only while it is current.
  void replaceAmpModelItem(int mask, TypeLib* item);
  bool removeAmpModelItems(int mask);
  // Of the current patch's active amplifier model, with a reference added.
  TypeLib* getAmpModelItem(int mask);
  void setPatchLevel(int step);
  int getPatchLevel();
  void setPickupSelect(int step);
  int getPickupSelect();
  void setBypassMode(int mode);
  int getBypassMode();
  int getMeterFloor();
  void updateAssignerTargets() {
    if (assigner) assigner->updateAssignerTargets();
  }

  // Bank slots.
  void selectProgram(int n) override;
  void loadFirstProgram() override;
  bool storeEditedPatch(int bank, int slot);
  bool importPatchFile(const juce::File& file, int bank, int slot);
  void clearWorkingPatch(int which);
  PatchManager& getPatchManager() override { return patchManager; }

  void setOutputLevelValue(float value);
  float getOutputLevelValue();
  // 0 left to both channels, 1 right to both, 2 stereo; others are refused.
  void setInputMode(int mode);
  int getInputMode() const { return inputMode.load(); }
  void setPatchEdited(bool edited) override { patchEdited = edited; }
  bool isPatchEdited() const override { return patchEdited.load(); }
  ControlEventAssigner* getControlAssigner() override { return assigner.get(); }
  // The open editor, which registers itself when built and unregisters
  // first when it goes (message thread).
  InstanceEditor* getInstanceEditor() override { return instanceEditor.load(); }
  void setInstanceEditor(InstanceEditor* editor) { instanceEditor = editor; }
  void refreshHostDisplay() override { updateHostDisplay(); }
  int runCommand(InstController& controller, int command, int a, int b, void* data) override;
  // The program number only (command 46: the moved slot is the program).
  void setCurrentProgramNumber(int n) { currentProgram = n; }
  InstController* getController() const { return controller.get(); }
  // The host pipe's server said it is the host application.
  bool isHostApplication() const { return pipe.isHostApplication(); }
  bool isPipeConnected() const { return pipe.isPipeConnected(); }

  // The fixed stages (null before initialisation or without the stage).
  TypeLibInMaster* getInMaster() const { return inMaster.get(); }
  TypeLibOutMaster* getOutMaster() const { return outMaster.get(); }
  TypeLibVU* getVuStage() const { return vu.get(); }
  TypeLibTuner* getTunerStage() const { return tuner.load(); }
  Assigner* getAssigner() const { return assigner.get(); }

  static constexpr int kProgramCount = 128;
  static constexpr double kPatchFade = 3.0;
  static constexpr const char* kRateAlert = "This Sampling Freqency is not supported.";

private:
  class HostParameter;

  // One piece of the block on the host-rate buffers, in place.
  void processSubBlock(double** io, int n);
  // The block size given to each stage: host-rate stages the host block,
  // internal-rate stages what a piece may carry at the internal rate.
  void tellStageSizes();
  bool tunerPageShown();
  TypeLibTuner* tunerStage();
  void createFixedStages();
  void applyInstanceSettings();
  void storeInstanceSettings();
  // The program's record as both working patches' pending record.
  bool takeProgramRecord(int program, std::vector<std::uint8_t>& record);
  void postPatchChangeMessages();
  void releaseResourcesLocked();

  InstanceLock instanceLock;
  HostPipeConnection pipe;
  std::atomic<bool> initialised{false};
  std::array<std::atomic<float>, HostParameters::kCount> hostParameters{};
  std::array<HostParameter*, HostParameters::kCount> parameterObjects{};
  std::unique_ptr<InstController> controller;
  std::recursive_mutex dspLock;
  std::atomic<Patch*> currentPatch{nullptr};
  std::unique_ptr<Patch> storedPatch, editedPatch;
  std::unique_ptr<TypeLibFsChkIn> inFsChk;
  std::unique_ptr<TypeLibFsChkOut> outFsChk;
  std::unique_ptr<TypeLibInMaster> inMaster;
  std::unique_ptr<TypeLibOutMaster> outMaster;
  std::atomic<TypeLibTuner*> tuner{nullptr};  // created on demand by the audio thread
  std::unique_ptr<TypeLibVU> vu;
  std::unique_ptr<Assigner> assigner;
  std::atomic<int> inputMode{2};
  PatchManager patchManager;
  std::atomic<int> currentProgram{0};
  std::atomic<bool> patchEdited{false};
  std::atomic<InstanceEditor*> instanceEditor{nullptr};
  // Sizes and rates, written under the callback lock.
  int blockSize = 0;
  std::atomic<int> grownBlockSize{0};
  std::atomic<double> hostRate{44100.0};
  std::atomic<double> internalRate{44100.0};
  RoadBuffers buffers;

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DspMain)
};
