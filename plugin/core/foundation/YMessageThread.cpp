/*
 * Decides for each call whether it runs inline on the current thread or is posted to JUCE's
 * message queue.
 */
#include "plugin/core/foundation/YMessageThread.h"

#include <juce_events/juce_events.h>

void runOnMessageThread(std::function<void()> call) {
  auto* manager = juce::MessageManager::getInstanceWithoutCreating();
  if (!manager) return;
  if (manager->isThisTheMessageThread() || manager->currentThreadHasLockedMessageManager()) {
    call();
    return;
  }
  juce::MessageManager::callAsync(std::move(call));
}
