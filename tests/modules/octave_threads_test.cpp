// Parameters, texts and processing from several threads at once.
#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <thread>

#include "tests/modules/octave_test_support.h"

namespace {

TEST(OctaveThreads, ParametersAndTextsWhileProcessing) {
  Octave effect(octave_test::testHost);
  effect.setSampleRate(44100.0f);
  effect.setBlockSize(256);
  std::atomic<bool> stop{false};

  std::thread writer([&] {
    // Values cycle through 0.0 to 1.0 in steps of 0.1, so any value the reader sees must lie in
    // [0, 1].
    for (int i = 0; !stop; ++i) effect.setParameter(i % 4, static_cast<float>(i % 11) / 10.0f);
  });
  std::thread reader([&] {
    char text[65];
    while (!stop) {
      for (VstInt32 p = 0; p < 4; ++p) {
        text[0] = 0;
        effect.getParameterDisplay(p, text);
        // Every display must be nonempty, even while the value changes during the call.
        EXPECT_NE(text[0], 0);
        float v = effect.getParameter(p);
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
      }
    }
  });

  auto tone = octave_test::pluckedTone(110.0, 44100.0, 0.25);
  // Only whole 256-sample blocks are processed, matching the prepared block size. A shorter tail
  // is dropped.
  for (std::size_t start = 0; start + 256 <= tone.size(); start += 256) {
    std::vector<double> block(tone.begin() + static_cast<std::ptrdiff_t>(start),
                              tone.begin() + static_cast<std::ptrdiff_t>(start + 256));
    auto out = octave_test::run(effect, block);
    for (double v : out) ASSERT_TRUE(std::isfinite(v));
  }
  // The writer and reader run until processing ends, so they overlap every block.
  stop = true;
  writer.join();
  reader.join();
}

}  // namespace
