// Several threads acquire, release, look up and replace images of the same
// groups at once (run under ThreadSanitizer by the test command).

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/core/foundation/FlyWeight.h"

namespace {

TEST(FlyWeightStress, ConcurrentUsersNeverSeeAFreedGroup) {
  FlyWeight cache;
  juce::Image shared(juce::Image::ARGB, 4, 4, true);
  cache.acquire("Common");
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&cache, &shared, t] {
      const juce::String group = "Type" + juce::String(t % 3);
      for (int i = 0; i < 2000; ++i) {
        cache.acquire(group);
        cache.putImage(group, "img" + juce::String(i % 4), shared);
        auto image = cache.getImage(group, "img" + juce::String((i + 1) % 4));
        if (image.isValid()) {
          EXPECT_EQ(image.getWidth(), 4);
        }
        cache.getImage("Common", "knob");
        cache.release(group);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(cache.getImage("Type0", "img0").isValid());
}

}  // namespace
