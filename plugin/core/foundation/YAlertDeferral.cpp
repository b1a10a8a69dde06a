/*
 * Counts nested deferrals per thread in depth and keeps that thread's held alerts in waiting.
 * Bringing the count back to zero in a destructor posts them all through
 * juce::MessageManager::callAsync.
 */
#include "plugin/core/foundation/YAlertDeferral.h"

#include <utility>
#include <vector>

#include <juce_events/juce_events.h>

namespace {

thread_local int depth = 0;
thread_local std::vector<std::function<void()>> waiting;

void postToMessageThread(std::function<void()> show) { juce::MessageManager::callAsync(std::move(show)); }

}  // namespace

YAlertDeferral::YAlertDeferral() { ++depth; }

YAlertDeferral::~YAlertDeferral() {
  // Only the outermost deferral, the one returning depth to 0, posts.
  if (--depth > 0) return;
  std::vector<std::function<void()>> due = std::exchange(waiting, {});
  for (auto& show : due) postToMessageThread(std::move(show));
}

bool YAlertDeferral::active() { return depth > 0; }

void YAlertDeferral::post(std::function<void()> show) {
  if (depth > 0)
    waiting.push_back(std::move(show));
  else
    postToMessageThread(std::move(show));
}
