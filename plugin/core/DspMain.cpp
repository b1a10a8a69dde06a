/*
 * Implements the audio processor. The constructor refuses to run without the instance lock, then
 * registers one HostParameter per host parameter and keeps raw pointers to them for
 * reflectControlToHost. Parameter values live in an atomic array that HostParameter reads and
 * writes. Each processBlock sizes the road buffers for the block and publishes the host position.
 * It then copies up to two input channels into double buffers, runs processSubBlock on the pieces
 * MidiBlockSplitter gives, and copies the channels that had input back.
 */
#include "plugin/core/DspMain.h"

#include <algorithm>
#include <stdexcept>

#include "plugin/core/MidiBlockSplitter.h"
#include "plugin/core/graph/SharedProcessing.h"

// One host parameter: the value is kept in DspMain's array, clamped before
// it is stored, and shown as its mapped control value.
class DspMain::HostParameter : public juce::AudioProcessorParameter {
public:
  HostParameter(DspMain& owner, int index) : owner(owner), index(index) {}

  float getValue() const override { return owner.hostParameter(index); }
  void setValue(float value) override {
    // Clamped on the way in, so hostParameter only ever returns clamped values, whatever the host
    // sends.
    owner.hostParameters[static_cast<std::size_t>(index)].store(HostParameters::clampValue(value));
  }
  float getDefaultValue() const override { return 0.0f; }
  juce::String getName(int maximumLength) const override {
    const auto name = HostParameters::kTable[static_cast<std::size_t>(index)].name;
    // Copied by pointer and length, then cut to the host's maximum length.
    return juce::String(name.data(), name.size()).substring(0, maximumLength);
  }
  juce::String getLabel() const override { return {}; }
  juce::String getText(float value, int) const override {
    // Shown as the mapped control value for this parameter, not as the 0..1 value.
    return juce::String(HostParameters::mapValue(index, value));
  }
  float getValueForText(const juce::String& text) const override {
    // The reverse of the 127 scaling: typing "64" gives 64 / 127 ≈ 0.504, then it is clamped.
    return HostParameters::clampValue(text.getFloatValue() / 127.0f);
  }
  bool isAutomatable() const override { return true; }

private:
  // addParameter hands this object to the processor, which owns it for the processor's life.
  DspMain& owner;
  const int index;
};

DspMain::DspMain()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)) {
  // The lock member is built before this body runs. For a second instance the throw happens before
  // any parameter is added.
  if (!instanceLock.isHeld()) throw std::runtime_error("Multiple Instance not allowed.");
  for (int i = 0; i < HostParameters::kCount; ++i) {
    auto parameter = std::make_unique<HostParameter>(*this, i);
    // The raw pointer is taken before release() gives ownership away, so reflectControlToHost can
    // reach the object by index later.
    parameterObjects[static_cast<std::size_t>(i)] = parameter.get();
    addParameter(parameter.release());
  }
}

DspMain::~DspMain() = default;

const juce::String DspMain::getName() const { return "Yelt Qov Plugin"; }

void DspMain::prepareToPlay(double sampleRate, int estimatedBlockSize) {
  // The rate is stored before reserve, so the buffers are sized for the new rate. The callback
  // lock keeps processBlock out while they are reallocated. reserve gets the larger of the
  // estimate and the last block size.
  hostRate = sampleRate;
  const juce::ScopedLock lock(getCallbackLock());
  buffers.reserve(std::max(estimatedBlockSize, blockSize), hostRate, sharedSampleRate());
  setProcessingBlockSize(estimatedBlockSize);
}

void DspMain::releaseResources() {}

bool DspMain::isBusesLayoutSupported(const BusesLayout& layouts) const {
  return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo() &&
         layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void DspMain::setProcessingBlockSize(int n) {
  // An unchanged size returns at once. Any other size is published as the process-wide block size
  // and reserved at the current rates.
  if (n == blockSize) return;
  blockSize = n;
  setSharedBlockSize(n);
  buffers.reserve(n, hostRate, sharedSampleRate());
}

void DspMain::refreshHostPosition() {
  SharedHostPosition position;
  position.bpm = 120.0;
  position.timeSigNumerator = 4;
  position.timeSigDenominator = 4;
  position.frameRate = 99;
  if (auto* playHead = getPlayHead()) {
    if (const auto info = playHead->getPosition()) {
      // When a play head answers, any missing field falls back to 0, not to the defaults above: a
      // host without a tempo gives bpm 0 and a 0/0 signature.
      position.bpm = info->getBpm().orFallback(0.0);
      const auto signature = info->getTimeSignature().orFallback(juce::AudioPlayHead::TimeSignature{0, 0});
      position.timeSigNumerator = signature.numerator;
      position.timeSigDenominator = signature.denominator;
      position.timeInSeconds = info->getTimeInSeconds().orFallback(0.0);
      position.ppqPosition = info->getPpqPosition().orFallback(0.0);
      position.ppqPositionOfLastBarStart = info->getPpqPositionOfLastBarStart().orFallback(0.0);
    }
  }
  setSharedHostPosition(position);
}

void DspMain::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
  const int n = buffer.getNumSamples();
  setProcessingBlockSize(n);
  refreshHostPosition();
  // Null when the host buffer has no channels.
  double** io = buffer.getNumChannels() > 0 ? buffers.hostPointers() : nullptr;
  const int inputs = std::min(getTotalNumInputChannels(), buffer.getNumChannels());
  // With no road buffers, or with buffers holding fewer than n samples, the block is silenced
  // rather than overrun.
  if (!io || buffers.capacity() < n) {
    buffer.clear();
    return;
  }
  // The road is always fed two channels. A channel with no host input is zero-filled, so a mono
  // input gives a silent right channel.
  for (int c = 0; c < 2; ++c) {
    if (c < inputs) {
      const float* in = buffer.getReadPointer(c);
      std::copy(in, in + n, io[c]);
    } else {
      std::fill(io[c], io[c] + n, 0.0);
    }
  }
  // MidiBlockSplitter hands each piece's offset and length to processSubBlock. The message
  // callback is empty, so the messages themselves go nowhere here.
  MidiBlockSplitter::split(
      n, midi, [this](int offset, int length) { processSubBlock(offset, length); },
      [](const juce::MidiMessageMetadata&) {});
  // Only channels that had input are copied back, at most two. With one input and a stereo output,
  // channel 1 is cleared below instead.
  const int outputs = std::min({inputs, getTotalNumOutputChannels(), buffer.getNumChannels(), 2});
  for (int c = 0; c < outputs; ++c) {
    float* out = buffer.getWritePointer(c);
    for (int i = 0; i < n; ++i) out[i] = static_cast<float>(io[c][i]);
  }
  for (int c = outputs; c < buffer.getNumChannels(); ++c) buffer.clear(c, 0, n);
}

void DspMain::processSubBlock(int, int) {
  // No stages bound yet: the road leaves the piece as it is.
}

// Names are 1-based: index 0 shows as "1".
const juce::String DspMain::getInputChannelName(int index) const { return juce::String(index + 1); }
const juce::String DspMain::getOutputChannelName(int index) const { return juce::String(index + 1); }
bool DspMain::isInputChannelStereoPair(int) const { return false; }
bool DspMain::isOutputChannelStereoPair(int) const { return false; }

void DspMain::setCurrentProgram(int) {}

const juce::String DspMain::getProgramName(int) { return {}; }

void DspMain::getStateInformation(juce::MemoryBlock&) {
  // Nothing before initialisation.
  if (!initialised) return;
}

void DspMain::setStateInformation(const void*, int) {}

float DspMain::hostParameter(int index) const {
  if (index < 0 || index >= HostParameters::kCount) return 0.0f;
  return hostParameters[static_cast<std::size_t>(index)].load();
}

void DspMain::reflectControlToHost(int kind, int index, int value) {
  // An event kind with no matching parameter maps to a negative index and is ignored.
  const int parameter = HostParameters::parameterForEvent(kind, index);
  if (parameter < 0) return;
  // reflectingToHost is true only for the length of the host notification.
  reflectingToHost = true;
  // setValueNotifyingHost goes through setValue, so the value is clamped and stored before the
  // host hears of it; a value of 64 becomes about 0.504.
  parameterObjects[static_cast<std::size_t>(parameter)]->setValueNotifyingHost(
      HostParameters::clampValue(static_cast<float>(value) / 127.0f));
  reflectingToHost = false;
}

// Called by the wrapper for each new instance. A throw from the constructor passes out through
// this call.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new DspMain(); }
