// The processing road of DspMain: preparation, rates and sizes, and the
// per-block road in double precision.
//
// What every block runs is marked hot, and the linker keeps it together: a
// block starts with the caches and address translations cold (the host's
// wait for its device is a system call), and then touches fewer code pages.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "plugin/core/foundation/YDialogs.h"
#include "plugin/core/graph/SharedProcessing.h"
#include "plugin/core/processor/DspMain.h"
#include "plugin/core/processor/HostSampleConversion.h"
#include "plugin/core/processor/MidiBlockSplitter.h"

namespace {

constexpr double kFallbackRate = 44100.0;
constexpr int kSupportedRates[] = {44100, 48000, 88200, 96000, 192000};

// Field by field, by their bits: a write that would change nothing is left out.
bool samePosition(const SharedHostPosition& a, const SharedHostPosition& b) {
  const auto same = [](double x, double y) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y); };
  return same(a.bpm, b.bpm) && a.timeSigNumerator == b.timeSigNumerator && a.timeSigDenominator == b.timeSigDenominator &&
         same(a.timeInSeconds, b.timeInSeconds) && same(a.ppqPosition, b.ppqPosition) &&
         same(a.ppqPositionOfLastBarStart, b.ppqPositionOfLastBarStart) && a.frameRate == b.frameRate;
}

bool isSupportedRate(int rate) { return std::find(std::begin(kSupportedRates), std::end(kSupportedRates), rate) != std::end(kSupportedRates); }

// The alert runs a modal loop: it always goes to the message thread, so the
// caller (which may hold the callback lock) never waits for the user.
void postRateAlert() {
  juce::MessageManager::callAsync([] { showAlert(DspMain::kRateAlert); });
}

}  // namespace

void DspMain::prepareToPlay(double sampleRate, int estimatedBlockSize) {
  if (!ensureInitialised()) return;
  const juce::ScopedLock lock(getCallbackLock());
  setStageSampleRates(sampleRate);
  setProcessingBlockSize(estimatedBlockSize);
  Patch* current = currentPatch.load();
  current->startFadeIn(kPatchFade);
  Patch* other = current == editedPatch.get() ? storedPatch.get() : editedPatch.get();
  other->startFadeIn(0.0);
}

void DspMain::releaseResources() {
  Patch* current = currentPatch.load();
  if (!current) return;
  current->fadeOutAndWait(kPatchFade, Patch::kFadeWaits);
  Patch* other = current == editedPatch.get() ? storedPatch.get() : editedPatch.get();
  other->startFadeOut(kPatchFade);
}

void DspMain::setStageSampleRates(double rate) {
  if (!inFsChk) inFsChk = std::make_unique<TypeLibFsChkIn>(controller.get(), ProcessingFormat{blockSize, rate});
  if (!outFsChk) outFsChk = std::make_unique<TypeLibFsChkOut>(controller.get(), ProcessingFormat{blockSize, rate});
  hostRate = rate;
  inFsChk->setModuleSampleRate(rate);
  outFsChk->setModuleSampleRate(rate);
  const double reported = inFsChk->getConverterRate();
  if (!(reported > 0.0)) {
    inFsChk->setModuleSampleRate(kFallbackRate);
    outFsChk->setModuleSampleRate(kFallbackRate);
    return;
  }
  const int internal = static_cast<int>(reported);
  if (!isSupportedRate(internal)) postRateAlert();
  internalRate = internal;
  setSharedSampleRate(internal);
  for (Patch* patch : {editedPatch.get(), storedPatch.get()})
    if (patch) patch->setSampleRate(internal);
  if (inMaster) inMaster->setModuleSampleRate(internal);
  if (TypeLibTuner* stage = tuner.load()) stage->setModuleSampleRate(internal);
  if (outMaster) outMaster->setModuleSampleRate(rate);
  if (vu) vu->setModuleSampleRate(rate);
  // A higher internal rate makes the pieces longer.
  tellStageSizes();
}

ProcessingFormat DspMain::getProcessingFormat() const {
  const int grown = grownBlockSize.load();
  const int pieceLength = grown > 0 ? RoadBuffers::samplesFor(grown, hostRate.load(), internalRate.load()) : 0;
  return {pieceLength, internalRate.load()};
}

[[gnu::hot]] void DspMain::setProcessingBlockSize(int n) {
  if (n == blockSize) return;
  blockSize = n;
  setSharedBlockSize(n);
  if (n <= grownBlockSize) return;
  grownBlockSize = n;
  tellStageSizes();
}

void DspMain::tellStageSizes() {
  if (grownBlockSize <= 0) return;
  buffers.reserve(grownBlockSize, hostRate.load(), internalRate.load());
  const int internal = getProcessingFormat().blockSize;
  for (Patch* patch : {editedPatch.get(), storedPatch.get()})
    if (patch && patch->getFormat().blockSize < internal) patch->setBlockSize(internal);
  if (inMaster) inMaster->setBlockSize(internal);
  if (TypeLibTuner* stage = tuner.load()) stage->setBlockSize(internal);
  for (TypeLibFixed* stage : {static_cast<TypeLibFixed*>(inFsChk.get()), static_cast<TypeLibFixed*>(outFsChk.get()),
                              static_cast<TypeLibFixed*>(outMaster.get()), static_cast<TypeLibFixed*>(vu.get())})
    if (stage) stage->setBlockSize(grownBlockSize);
}

[[gnu::hot]] void DspMain::refreshHostPosition() {
  SharedHostPosition position;
  position.bpm = 120.0;
  position.timeSigNumerator = 4;
  position.timeSigDenominator = 4;
  position.frameRate = 99;
  if (auto* playHead = getPlayHead()) {
    if (const auto info = playHead->getPosition()) {
      position.bpm = info->getBpm().orFallback(0.0);
      const auto signature = info->getTimeSignature().orFallback(juce::AudioPlayHead::TimeSignature{0, 0});
      position.timeSigNumerator = signature.numerator;
      position.timeSigDenominator = signature.denominator;
      position.timeInSeconds = info->getTimeInSeconds().orFallback(0.0);
      position.ppqPosition = info->getPpqPosition().orFallback(0.0);
      position.ppqPositionOfLastBarStart = info->getPpqPositionOfLastBarStart().orFallback(0.0);
    }
  }
  // Every block of every instance comes here; the writer's exclusive step
  // costs more than a read, and the position mostly stays as it was.
  if (!samePosition(sharedHostPosition(), position)) setSharedHostPosition(position);
}

[[gnu::hot]] void DspMain::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
  if (!ensureInitialised()) return;
  const int n = buffer.getNumSamples();
  if (!currentPatch.load() || buffer.getNumChannels() == 0) {
    buffer.clear();
    return;
  }
  setProcessingBlockSize(n);
  refreshHostPosition();
  double** io = buffers.hostPointers();
  const int inputs = std::min(getTotalNumInputChannels(), buffer.getNumChannels());
  if (buffers.capacity() < n) {
    buffer.clear();
    return;
  }
  for (int c = 0; c < 2; ++c) {
    if (c < inputs) {
      HostSampleConversion::toDouble(buffer.getReadPointer(c), io[c], n);
    } else {
      std::fill(io[c], io[c] + n, 0.0);
    }
  }
  MidiBlockSplitter::split(
      n, midi,
      [&](int offset, int length) {
        double* piece[2] = {io[0] + offset, io[1] + offset};
        processSubBlock(piece, length);
      },
      [this](const juce::MidiMessageMetadata& event) { controller->routeMidiCc(event.data, event.numBytes); });
  const int outputs = std::min({inputs, getTotalNumOutputChannels(), buffer.getNumChannels(), 2});
  for (int c = 0; c < outputs; ++c) HostSampleConversion::toFloat(io[c], buffer.getWritePointer(c), n);
  for (int c = outputs; c < buffer.getNumChannels(); ++c) buffer.clear(c, 0, n);
}

[[gnu::hot]] void DspMain::processSubBlock(double** io, int n) {
  double** rate = buffers.ratePointers();
  // What a piece may become at the internal rate; a converter that reports
  // more than that is not believed.
  const int capacity = buffers.capacity();
  int m = n;
  if (inFsChk && inFsChk->hasModule()) {
    inFsChk->process(io, rate, n);
    m = std::clamp(inFsChk->getConverterCount(), 0, capacity);
    if (outFsChk) outFsChk->setConverterLink(std::clamp(inFsChk->getConverterLink(), 0, capacity));
    if (m == 0) {
      if (outFsChk) outFsChk->process(rate, rate, 0);
      return;
    }
  }
  // The internal samples stay in the rate buffers: copied back into the host
  // buffers, more samples than the piece holds would overwrite the input of
  // the pieces after it.
  const bool converted = inFsChk && inFsChk->hasModule();
  double* internal[2] = {converted ? rate[0] : io[0], converted ? rate[1] : io[1]};
  switch (inputMode.load()) {
    case 0: std::copy(internal[0], internal[0] + m, internal[1]); break;
    case 1: std::copy(internal[1], internal[1] + m, internal[0]); break;
    default: break;
  }
  if (tunerPageShown())
    if (TypeLibTuner* stage = tunerStage()) stage->process(internal, internal, m);
  if (inMaster) inMaster->process(internal, internal, m);
  if (Patch* patch = currentPatch.load()) patch->process(internal, internal, m);
  if (outFsChk && outFsChk->hasModule()) {
    if (converted) {
      outFsChk->process(internal, io, n);
    } else {
      outFsChk->process(io, rate, n);
      for (int c = 0; c < 2; ++c) std::copy(rate[c], rate[c] + n, io[c]);
    }
  } else if (converted) {
    // No way back to the host rate: the piece keeps what fits of it.
    for (int c = 0; c < 2; ++c) std::copy(internal[c], internal[c] + std::min(m, n), io[c]);
  }
  if (outMaster) outMaster->process(io, io, n);
  if (vu) vu->process(io, io, n);
}

// Command 0's answer, asked of the controller itself: each piece of every
// block needs it, and the command table's lookup adds nothing to it. The
// editor's flags answer it on every thread, so that a host processing on the
// message thread gets the same stages without a lock per piece.
[[gnu::hot]] bool DspMain::tunerPageShown() { return controller && controller->tunerPageFlagged(); }

TypeLibTuner* DspMain::tunerStage() {
  if (TypeLibTuner* existing = tuner.load()) return existing;
  auto* created = new TypeLibTuner(controller.get(), getProcessingFormat());
  tuner = created;
  return created;
}
