// Processing never allocates, whatever the block lengths.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/modules/octave_test_support.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(OctaveAllocation, ProcessingDoesNotAllocate) {
  Octave effect(octave_test::testHost);
  effect.setSampleRate(44100.0f);
  effect.setBlockSize(64);
  auto tone = octave_test::pluckedTone(110.0, 44100.0, 0.3);
  std::vector<double> out(tone.size());

  counting = true;
  std::size_t position = 0;
  float onOff = 1.0f;
  for (VstInt32 length : {64, 1, 7, 64, 1000, 33, 64, 5000, 2}) {  // split at events, and longer than prepared
    double* in = tone.data() + position;
    double* o = out.data() + position;
    effect.setParameter(0, onOff = 1.0f - onOff);
    effect.processDoubleReplacing(&in, &o, length);
    position += static_cast<std::size_t>(length);
  }
  counting = false;
  EXPECT_EQ(allocations.load(), 0);
}

}  // namespace
