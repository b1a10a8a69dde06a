#pragma once
// The plug-in's audio processor, one per instance, made by the VST 2.x
// wrapper through createPluginFilter. It holds the instance lock for its
// whole life (a second instance on another thread fails to load with
// "Multiple Instance not allowed."), presents the nine host parameters, the
// 128 programs and the stereo buses, and processes on the host's audio
// thread. Until the working patches and fixed stages are set up the road is
// empty and the sound passes through unchanged.
// Threads: parameters may be set from any host thread (stored atomically);
// processing runs under the wrapper's callback lock.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

#include "plugin/core/HostParameters.h"
#include "plugin/core/InstanceLock.h"
#include "plugin/core/RoadBuffers.h"

class DspMain : public juce::AudioProcessor {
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

  // The editor comes later: none is made yet.
  juce::AudioProcessorEditor* createEditor() override { return nullptr; }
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
  // Pushes a control event's value to its parameter and tells the host.
  void reflectControlToHost(int kind, int index, int value);

  // Buffers only grow; the process-wide block size follows the last block.
  void setProcessingBlockSize(int n);
  // The host's play position into the process-wide record; tempo 120 and
  // 4/4 without a play head.
  void refreshHostPosition();
  int roadCapacity() const { return buffers.capacity(); }

  static constexpr int kProgramCount = 128;

private:
  class HostParameter;

  InstanceLock instanceLock;
  std::array<std::atomic<float>, HostParameters::kCount> hostParameters{};
  std::array<HostParameter*, HostParameters::kCount> parameterObjects{};
  std::atomic<bool> reflectingToHost{false};
  std::atomic<int> currentProgram{0};
  bool initialised = false;
  int blockSize = 0;
  double hostRate = 44100.0;
  RoadBuffers buffers;

  // One piece of the block on the host-rate buffers, in place.
  void processSubBlock(int offset, int n);

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DspMain)
};
