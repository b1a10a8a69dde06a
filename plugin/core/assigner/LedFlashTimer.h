// The 50 ms timer that turns a flashed switch LED off again. It is started,
// stopped, served and deleted on the message thread (the first processed
// block may make the assigner on the audio thread): `flash` may come from any
// thread and is posted there. The owner calls `retire` instead of deleting
// it: after that no callback runs any more (one in progress is waited for),
// and the timer itself goes on the message thread.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>

class LedFlashTimer : private juce::Timer, public std::enable_shared_from_this<LedFlashTimer> {
public:
  static constexpr int kFlashMs = 50;

  static std::shared_ptr<LedFlashTimer> create(std::function<void()> onExpired);
  // Restarts the 50 ms.
  void flash();
  static void retire(std::shared_ptr<LedFlashTimer> timer);

  ~LedFlashTimer() override;

private:
  explicit LedFlashTimer(std::function<void()> onExpired);
  void timerCallback() override;

  std::mutex lock;  // guards `expired`; held while it runs
  std::function<void()> expired;
};
