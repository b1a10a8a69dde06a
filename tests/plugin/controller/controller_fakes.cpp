#include "tests/plugin/controller/controller_fakes.h"

#include <memory>

namespace yelt::test {

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
  while (!done()) {
    if (juce::Time::getMillisecondCounter() >= end) return false;
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
  }
  return true;
}

void pumpPending() {
  // Messages are handled in order: once a marker posted now has run,
  // everything queued before it has too, and a second round covers what
  // those handlers posted.
  for (int round = 0; round < 2; ++round) {
    auto reached = std::make_shared<std::atomic<bool>>(false);
    juce::MessageManager::callAsync([reached] { reached->store(true); });
    pumpUntil([reached] { return reached->load(); });
  }
}

}  // namespace yelt::test
