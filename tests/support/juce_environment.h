#pragma once
// JUCE's GUI side needs its message manager and desktop; each test program
// sets them up once for all its tests.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace yelt::test {

class JuceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { juce_ = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
  void TearDown() override { juce_.reset(); }

 private:
  std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce_;
};

// Runs this thread's message loop for a while, so posted calls, timers and
// repaints arrive.
inline void runMessagesFor(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

// Runs this thread's message loop until `done` holds, for at most `limitMs`:
// a loaded machine hands a real pointer's or window's events over late.
// Whether it holds.
inline bool runMessagesUntil(const std::function<bool()>& done, int limitMs = 20000) {
  const juce::uint32 end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(limitMs);
  while (!done()) {
    if (juce::Time::getMillisecondCounter() > end) return false;
    runMessagesFor(20);
  }
  return true;
}

// Registers the environment when the test program starts.
inline const ::testing::Environment* const juce_environment =
    ::testing::AddGlobalTestEnvironment(new JuceEnvironment);

}  // namespace yelt::test
