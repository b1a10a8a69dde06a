// splitString, file-name-safe names, the user name, mapCurve and images by
// name through the cache.

#include <gtest/gtest.h>

#include "plugin/core/foundation/FlyWeight.h"
#include "plugin/core/foundation/YHelpers.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/foundation/YNames.h"
#include "plugin/core/foundation/YStrings.h"
#include "tests/plugin/plugin_fixture.h"

namespace {

TEST(SplitString, KeepsEmptyPieces) {
  EXPECT_EQ(splitString('/', "a//b"), juce::StringArray("a", "", "b"));
  EXPECT_EQ(splitString('/', "abc"), juce::StringArray("abc"));
  EXPECT_EQ(splitString('/', "/a/"), juce::StringArray("", "a", ""));
  EXPECT_EQ(splitString('/', ""), juce::StringArray(""));
}

TEST(Names, SeparatorsNeverReachAFileName) {
  EXPECT_EQ(toFileNamePart("john"), "john");
  EXPECT_EQ(toFileNamePart("DOMAIN\\john"), "DOMAIN_john");
  EXPECT_EQ(toFileNamePart("../x/y"), ".._x_y");
  EXPECT_EQ(toFileNamePart(".."), "__");
  EXPECT_EQ(toFileNamePart("tab\there"), "tab_here");
  EXPECT_TRUE(isSafeName("Octave"));
  EXPECT_TRUE(isSafeName("knob..png"));
}

TEST(MapCurve, RisesFromTheSmallerToTheLargerBoundAndStaysInRange) {
  const struct {
    double k, v, a, b, lo, hi, expected;
  } cases[] = {
      {2, 0.5, 0, 1, 0, 1, 0.25},
      {2, 0.5, 0, 1, 1, 0, 0.25},   // lo above hi: same rising curve
      {1, 5, 10, 0, 0, 100, 50},    // a above b
      {2, 0.3, 1, 1, 0.2, 0.9, 0.2},  // equal inputs: the low output
      {2, 1.5, 0, 1, 0, 1, 1},      // above the range
      {0.5, -1, 0, 1, 0, 1, 0},     // below: no negative base
      {-1, 0, 0, 1, 0, 1, 0},       // an infinite power gives the low bound
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(mapCurve(c.k, c.v, c.a, c.b, c.lo, c.hi), c.expected)
        << c.k << " " << c.v << " " << c.a << " " << c.b << " " << c.lo << " " << c.hi;
}

class Helpers : public yelt::test::PluginTest {};

TEST_F(Helpers, TheUserNameComesFromItsService) {
  EXPECT_EQ(getUserName(), "tester");
  // Callers build file names from it: a name with separators never becomes a path.
  for (const char* raw : {"DOMAIN\\john", "../../etc/x", ".."}) {
    userName_.value = raw;
    const juce::String name = getUserName();
    EXPECT_TRUE(isSafeName(name)) << raw << " -> " << name;
    EXPECT_EQ(name, toFileNamePart(raw));
  }
  userName_.value = "tester";
  userName_.present = false;
  EXPECT_EQ(getUserName(), "");
  YPlatformServices::setUserNameSource(nullptr);
  EXPECT_TRUE(getUserName().isNotEmpty());
}

TEST_F(Helpers, ImagesByNameAreDecodedOnceAndServedFromTheCache) {
  YLazySingleton<FlyWeight>::getInstance();  // the hub creates the cache
  const auto knob = loadImageByName("TestAmp", "Common:knob");
  ASSERT_TRUE(knob.isValid());
  EXPECT_EQ(knob.getWidth(), 32);
  const auto again = loadImageByName("Other", "Common:knob.png");
  EXPECT_EQ(again, knob);  // the same pixel data

  const auto panel = loadImageByName("TestAmp", "panel");
  ASSERT_TRUE(panel.isValid());
  EXPECT_EQ(YLazySingleton<FlyWeight>::getInstance()->getImage("TestAmp", "panel.png"), panel);

  juce::Image cachedOnly(juce::Image::RGB, 3, 3, true);
  YLazySingleton<FlyWeight>::getInstance()->putImage("Common", "cached.gif", cachedOnly);
  EXPECT_EQ(loadImageByName("TestAmp", "Common:cached.gif"), cachedOnly);  // no archive read

  EXPECT_FALSE(loadImageByName("TestAmp", "Common:missing").isValid());
  EXPECT_FALSE(loadImageByName("TestAmp", "../Common.yrc/resource/knob.png").isValid());
  EXPECT_FALSE(loadImageByName("../resources/TestAmp", "panel").isValid());
}

TEST_F(Helpers, ALookupAfterTheCacheWentDoesNotBringItBack) {
  YLazySingleton<FlyWeight>::getInstance();
  YLazySingleton<FlyWeight>::deleteInstance();
  EXPECT_TRUE(loadImageByName("TestAmp", "panel").isValid());
  EXPECT_EQ(YLazySingleton<FlyWeight>::getInstanceIfCreated(), nullptr);
}

}  // namespace
