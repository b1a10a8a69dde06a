#include "plugin/core/graph/SharedProcessing.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<double> sampleRate{44100.0};
std::atomic<int> blockSize{0};
std::mutex positionLock;
SharedHostPosition position;

}  // namespace

double sharedSampleRate() { return sampleRate.load(std::memory_order_relaxed); }
void setSharedSampleRate(double rate) { sampleRate.store(rate, std::memory_order_relaxed); }
int sharedBlockSize() { return blockSize.load(std::memory_order_relaxed); }
void setSharedBlockSize(int size) { blockSize.store(size, std::memory_order_relaxed); }

SharedHostPosition sharedHostPosition() {
  std::lock_guard guard(positionLock);
  return position;
}

void setSharedHostPosition(const SharedHostPosition& p) {
  std::lock_guard guard(positionLock);
  position = p;
}

void resetSharedProcessingValues() {
  setSharedSampleRate(44100.0);
  setSharedBlockSize(0);
  setSharedHostPosition({});
}
