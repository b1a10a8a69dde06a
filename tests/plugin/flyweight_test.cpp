// The shared image cache: groups, reference counts and image replacement.

#include <gtest/gtest.h>

#include "plugin/core/foundation/FlyWeight.h"

namespace {

// Fills every pixel red so a held copy can later be checked for unchanged pixels after its cache
// entry is replaced.
juce::Image solidImage(int size) {
  juce::Image image(juce::Image::ARGB, size, size, true);
  image.clear(image.getBounds(), juce::Colours::red);
  return image;
}

TEST(FlyWeight, TwoUsersShareAGroupAndTheLastReleaseFreesIt) {
  FlyWeight cache;
  EXPECT_EQ(cache.acquire("Octave"), 1);
  EXPECT_EQ(cache.acquire("Octave"), 2);
  cache.putImage("Octave", "knob.png", solidImage(8));
  const auto knob = cache.getImage("Octave", "knob.png");
  // Counts the cache's reference along with `knob`'s, so the drop after the last release shows the
  // cache let go.
  const int sharedCount = knob.getReferenceCount();

  // Two acquires leave a count of 2; this release brings it to 1 and returns false, and only the
  // next one frees the group.
  EXPECT_FALSE(cache.release("Octave"));
  EXPECT_EQ(cache.getImage("Octave", "knob.png"), knob);
  EXPECT_TRUE(cache.release("Octave"));
  EXPECT_EQ(knob.getReferenceCount(), sharedCount - 1);  // the cache let go
  EXPECT_FALSE(cache.getImage("Octave", "knob.png").isValid());
}

TEST(FlyWeight, AReplacedImageStillDrawsForItsHolder) {
  FlyWeight cache;
  cache.putImage("Common", "knob.png", solidImage(8));
  const auto old = cache.getImage("Common", "knob.png");
  // Replacing the entry leaves the image `old` still points to untouched, so it stays 8 pixels
  // wide and red.
  cache.putImage("Common", "knob.png", solidImage(16));
  EXPECT_EQ(cache.getImage("Common", "knob.png").getWidth(), 16);
  EXPECT_EQ(old.getWidth(), 8);
  EXPECT_EQ(old.getPixelAt(3, 3), juce::Colours::red);
}

TEST(FlyWeight, AGroupCanShareItsNameWithAnImageLeaf) {
  FlyWeight cache;
  cache.putImage("Type", "panel", solidImage(4));
  // The group path "Type/panel" lives apart from the image leaf "panel" in group "Type", so
  // neither overwrites the other.
  cache.find("Type/panel");
  cache.putImage("Type/panel", "inner.png", solidImage(2));
  EXPECT_EQ(cache.getImage("Type", "panel").getWidth(), 4);
  EXPECT_EQ(cache.getImage("Type/panel", "inner.png").getWidth(), 2);
}

TEST(FlyWeight, ReleasingAGroupNeverAcquiredRemovesItAtOnce) {
  FlyWeight cache;
  cache.putImage("Catalog", "page.png", solidImage(4));
  // With no acquire the count is already at zero, so this first release returns true and drops the
  // group's images.
  EXPECT_TRUE(cache.release("Catalog"));
  EXPECT_FALSE(cache.getImage("Catalog", "page.png").isValid());

  cache.putImage("a//b", "x", solidImage(1));  // an empty component is a group too
  EXPECT_TRUE(cache.getImage("a//b", "x").isValid());
  // "a//b" is kept as its own path and not folded into "a/b", so this lookup finds nothing.
  EXPECT_FALSE(cache.getImage("a/b", "x").isValid());
}

}  // namespace
