// The tap LED's 50 ms flash, served by the message loop of this test's
// thread (the message thread here).
#include <chrono>

#include <gtest/gtest.h>

#include "plugin/core/assigner/Assigner.h"
#include "tests/plugin/assigner/assigner_fakes.h"
#include "tests/plugin/juce_environment.h"

namespace {

using assigner_test::FakeAssignerController;

bool pumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
  }
  return true;
}

TEST(AssignerFlash, ATapTargetsLedGoesOutAfterItsFlash) {
  FakeAssignerController commands;
  Assigner assigner(commands, commands.poster());
  NetListItem* item = commands.place(2, 5, 10);
  ASSERT_TRUE(assigner.assignTarget(item, 3, 1, 1, 0, true));  // SWITCH 2
  commands.forget();
  const auto pressed = std::chrono::steady_clock::now();
  assigner.onControlEvent({2, 1, 127}, ControlSource::hardware);
  // Nothing turns it off before the message thread serves the timer.
  EXPECT_TRUE(assigner.getSwitchLedState(2));
  EXPECT_EQ(commands.link.leds(), (std::vector<int>{0x017F}));
  ASSERT_TRUE(pumpUntil([&] { return !assigner.getSwitchLedState(2); }));
  EXPECT_GE(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(50));
  EXPECT_EQ(commands.link.leds(), (std::vector<int>{0x017F, 0x0100}));
}

TEST(AssignerFlash, AnAssignerGoneBeforeItsFlashEndsIsNotCalled) {
  FakeAssignerController commands;
  {
    Assigner assigner(commands, commands.poster());
    NetListItem* item = commands.place(2, 5, 10);
    ASSERT_TRUE(assigner.assignTarget(item, 3, 1, 1, 0, true));
    assigner.onControlEvent({2, 1, 127}, ControlSource::hardware);
    commands.forget();
  }
  // The destructor cleared the LEDs; the retired timer sends nothing more.
  const std::vector<int> atDestruction = commands.link.leds();
  EXPECT_EQ(atDestruction.size(), 5u);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(120);
  pumpUntil([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_EQ(commands.link.leds(), atDestruction);
}

}  // namespace
