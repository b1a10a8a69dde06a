/*
 * Runs a one-shot LED timer on the message thread. flash posts a restart through a weak reference,
 * so a timer already released is skipped; retire clears the callback under the same lock the
 * callback runs under, which waits for a running callback and blocks later ones.
 */
#include "plugin/core/assigner/LedFlashTimer.h"

LedFlashTimer::LedFlashTimer(std::function<void()> onExpired) : expired(std::move(onExpired)) {}

LedFlashTimer::~LedFlashTimer() { stopTimer(); }

std::shared_ptr<LedFlashTimer> LedFlashTimer::create(std::function<void()> onExpired) {
  return std::shared_ptr<LedFlashTimer>(new LedFlashTimer(std::move(onExpired)));
}

void LedFlashTimer::flash() {
  std::weak_ptr<LedFlashTimer> weak = weak_from_this();
  juce::MessageManager::callAsync([weak] {
    if (auto timer = weak.lock()) timer->startTimer(kFlashMs);
  });
}

void LedFlashTimer::retire(std::shared_ptr<LedFlashTimer> timer) {
  if (!timer) return;
  {
    std::lock_guard<std::mutex> guard(timer->lock);
    timer->expired = nullptr;
  }
  // Without a message manager no timer runs and the timer goes here.
  juce::MessageManager::callAsync([held = std::move(timer)]() mutable { held.reset(); });
}

void LedFlashTimer::timerCallback() {
  // Stopped first, so each flash fires the callback once.
  stopTimer();
  std::lock_guard<std::mutex> guard(lock);
  if (expired) expired();
}
