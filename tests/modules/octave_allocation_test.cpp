// Processing never allocates, whatever the block lengths.
#include <gtest/gtest.h>

#include "tests/modules/octave_test_support.h"
#include "tests/support/allocation_counter.h"

namespace {

TEST(OctaveAllocation, ProcessingDoesNotAllocate) {
  Octave effect(octave_test::testHost);
  effect.setSampleRate(44100.0f);
  effect.setBlockSize(64);
  auto tone = octave_test::pluckedTone(110.0, 44100.0, 0.3);
  std::vector<double> out(tone.size());

  // Counting starts only after construction and setup, so only the processing loop must make no
  // allocations.
  allocation_counter::start();
  std::size_t position = 0;
  float onOff = 1.0f;
  // The lengths add up to 6235 samples, well within the 13230 samples of 0.3 s at 44100 Hz.
  // Lengths such as 1000 and 5000 exceed the prepared block size of 64.
  for (VstInt32 length : {64, 1, 7, 64, 1000, 33, 64, 5000, 2}) {  // split at events, and longer than prepared
    double* in = tone.data() + position;
    double* o = out.data() + position;
    // The first parameter flips before every block, starting at 0.
    effect.setParameter(0, onOff = 1.0f - onOff);
    effect.processDoubleReplacing(&in, &o, length);
    position += static_cast<std::size_t>(length);
  }
  EXPECT_EQ(allocation_counter::stop(), 0);
}

}  // namespace
