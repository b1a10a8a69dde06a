#pragma once
// JUCE's GUI side needs its message manager and desktop; each test program
// sets them up once for all its tests.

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

// Registers the environment when the test program starts.
inline const ::testing::Environment* const juce_environment =
    ::testing::AddGlobalTestEnvironment(new JuceEnvironment);

}  // namespace yelt::test
