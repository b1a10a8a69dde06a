#include "plugin/core/graph/SharedProcessing.h"

#include <atomic>
#include <thread>

namespace {

std::atomic<double> sampleRate{44100.0};
std::atomic<int> blockSize{0};

// The position is a sequence lock: a writer makes the sequence odd (one
// writer at a time), stores the fields and makes it even again; a reader
// keeps its copy when it saw the same even sequence before and after. The
// audio thread of every instance writes it each block and modules read it
// through the host callback: neither takes a lock, and a reader never
// waits unless a writer is in the middle of its few stores.
std::atomic<std::uint64_t> sequence{0};
std::atomic<double> bpm{0.0}, timeInSeconds{0.0}, ppqPosition{0.0}, ppqPositionOfLastBarStart{0.0};
std::atomic<std::int32_t> timeSigNumerator{0}, timeSigDenominator{0}, frameRate{0};

constexpr auto kRelaxed = std::memory_order_relaxed;
// A reader that loads any field a writer stored also sees that writer's odd
// sequence afterwards, so it never keeps a mixed record.
constexpr auto kPublish = std::memory_order_release;
constexpr auto kField = std::memory_order_acquire;

}  // namespace

double sharedSampleRate() { return sampleRate.load(kRelaxed); }
void setSharedSampleRate(double rate) { sampleRate.store(rate, kRelaxed); }
int sharedBlockSize() { return blockSize.load(kRelaxed); }
void setSharedBlockSize(int size) { blockSize.store(size, kRelaxed); }

// Asked on every block: hot, beside the processor's block road.
[[gnu::hot]] SharedHostPosition sharedHostPosition() {
  SharedHostPosition p;
  for (;;) {
    const std::uint64_t before = sequence.load(std::memory_order_acquire);
    if ((before & 1) == 0) {
      p.bpm = bpm.load(kField);
      p.timeSigNumerator = timeSigNumerator.load(kField);
      p.timeSigDenominator = timeSigDenominator.load(kField);
      p.timeInSeconds = timeInSeconds.load(kField);
      p.ppqPosition = ppqPosition.load(kField);
      p.ppqPositionOfLastBarStart = ppqPositionOfLastBarStart.load(kField);
      p.frameRate = frameRate.load(kField);
      if (sequence.load(kRelaxed) == before) return p;
    }
    std::this_thread::yield();
  }
}

void setSharedHostPosition(const SharedHostPosition& p) {
  std::uint64_t current = sequence.load(kRelaxed);
  while ((current & 1) != 0 || !sequence.compare_exchange_weak(current, current + 1, std::memory_order_acquire, kRelaxed)) {
    if ((current & 1) != 0) {
      std::this_thread::yield();
      current = sequence.load(kRelaxed);
    }
  }
  bpm.store(p.bpm, kPublish);
  timeSigNumerator.store(p.timeSigNumerator, kPublish);
  timeSigDenominator.store(p.timeSigDenominator, kPublish);
  timeInSeconds.store(p.timeInSeconds, kPublish);
  ppqPosition.store(p.ppqPosition, kPublish);
  ppqPositionOfLastBarStart.store(p.ppqPositionOfLastBarStart, kPublish);
  frameRate.store(p.frameRate, kPublish);
  sequence.store(current + 2, std::memory_order_release);
}

void resetSharedProcessingValues() {
  setSharedSampleRate(44100.0);
  setSharedBlockSize(0);
  setSharedHostPosition({});
}
