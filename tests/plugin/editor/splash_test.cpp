// The splash in a real window: up at least a second on a clock the test
// turns, painted with its picture and the version, nothing without a
// picture.
#include <gtest/gtest.h>

#include "plugin/core/foundation/YInstallFolders.h"
#include "plugin/editor/YSplash.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/x_display.h"

namespace {

// Time only moves when the test moves it: sleep records each requested wait and adds it to now, so
// the splash's wait until its second is up can be read off slept without real time passing.
class TurnedClock : public YSplashClock {
 public:
  juce::uint32 milliseconds() override { return now; }
  void sleep(int milliseconds) override {
    slept.push_back(milliseconds);
    now += static_cast<juce::uint32>(milliseconds);
  }
  juce::uint32 now = 50000;
  std::vector<int> slept;
};

juce::Image picture() {
  juce::Image image(juce::Image::RGB, 446, 281, false);
  image.clear(image.getBounds(), juce::Colour(20, 40, 160));
  return image;
}

TEST(Splash, StaysUpASecondAfterShowing) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  const struct {
    int upFor;
    std::vector<int> slept;
  } cases[] = {{200, {800}}, {0, {1000}}, {999, {1}}, {1000, {}}, {5000, {}}};
  for (const auto& c : cases) {
    TurnedClock clock;
    auto* splash = new YSplash(picture(), clock);
    splash->show();
    EXPECT_TRUE(splash->isOnDesktop());
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(splash->isAlwaysOnTop());
    EXPECT_EQ(splash->getName(), "QOV");
    EXPECT_EQ(splash->getBounds().getWidth(), 446);
    EXPECT_EQ(splash->getBounds().getHeight(), 281);
    EXPECT_FALSE(splash->hasKeyboardFocus(true));
    // Advancing the clock here stands for the time the splash spent on screen before close.
    clock.now += static_cast<juce::uint32>(c.upFor);
    splash->close();
    EXPECT_EQ(clock.slept, c.slept) << "closed " << c.upFor << " ms after showing";
  }
}

TEST(Splash, WithoutPictureNothingShowsAndClosingDoesNotWait) {
  TurnedClock clock;
  auto* splash = new YSplash(juce::Image(), clock);
  splash->show();
  EXPECT_FALSE(splash->isOnDesktop());
  splash->close();
  EXPECT_TRUE(clock.slept.empty());
}

TEST(Splash, PaintsThePictureAndTheVersionAtTheLowerRight) {
  TurnedClock clock;
  auto* splash = new YSplash(picture(), clock);
  splash->setSize(446, 281);
  const juce::Image shot = splash->createComponentSnapshot(splash->getLocalBounds());
  EXPECT_EQ(shot.getPixelAt(10, 10), juce::Colour(20, 40, 160));
  // White text in (0, 244, 424, 14), right-aligned: near its right end,
  // nowhere else (a descender reaches two pixels below the bottom line).
  int whiteNearRight = 0, whiteElsewhere = 0;
  // Every pixel is scanned. inText is the text rectangle, and nearText widens it by one pixel
  // above, three below and one to the right so glyph edges do not count as strays.
  for (int y = 0; y < 281; ++y)
    for (int x = 0; x < 446; ++x) {
      const bool white = shot.getPixelAt(x, y).getBrightness() > 0.9f;
      const bool inText = y >= 244 && y < 258 && x < 424;
      const bool nearText = y >= 243 && y < 261 && x < 425;
      // Only pixels right of x 300 are counted, so the white has to sit toward the right end of
      // the line.
      if (white && inText && x > 300) ++whiteNearRight;
      if (white && !nearText) ++whiteElsewhere;
    }
  EXPECT_GT(whiteNearRight, 20);
  EXPECT_EQ(whiteElsewhere, 0);
  // A non-empty version means there was text to draw, so the white-pixel checks are not met by
  // chance.
  EXPECT_FALSE(getPluginVersion().isEmpty());
  splash->close();
  // show was never called here, so close has no second to wait out.
  EXPECT_TRUE(clock.slept.empty()) << "never shown";
}

}  // namespace
