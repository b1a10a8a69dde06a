// A component left alone in a window, headless: every idle call (20 ms of a
// simulated clock) calls the running timers of its tree that are due, then
// paints what was asked to be repainted, as a window would. It hears of
// every repaint in the tree through JUCE's cached-image hook on the top
// component, which JUCE tells before passing a repaint on, and counts the
// paints and the area they covered. The timers are called here, never by
// JUCE's timer thread: run no message loop while it runs. Message thread
// only; the top component must outlive it.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

namespace yelt::test {

class IdlePaints {
public:
  static constexpr int kIdleMs = 20;

  explicit IdlePaints(juce::Component& top);  // shows the top component
  ~IdlePaints();
  IdlePaints(const IdlePaints&) = delete;
  IdlePaints& operator=(const IdlePaints&) = delete;

  // Runs `calls` idle calls, `eachCall` (when given) at the start of each;
  // the paints they made. What they covered is in painted().
  int run(int calls, const std::function<void()>& eachCall = {});
  // The area the last run painted, in the top component's coordinates.
  const juce::RectangleList<int>& painted() const { return paintedArea; }

private:
  juce::Component& top;
  std::shared_ptr<juce::RectangleList<int>> asked;
  std::map<juce::Timer*, int> dueMs;
  int nowMs = 0;
  juce::RectangleList<int> paintedArea;
};

}  // namespace yelt::test
