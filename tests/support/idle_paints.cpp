/*
 * Drives a component tree as an idle window would, on a simulated clock. The constructor installs
 * a RepaintHook as the top component's cached image, so repaint requests in the tree are collected
 * in a shared rectangle list. run then advances the clock 20 ms per call, fires each running timer
 * that is due, and paints the collected area into an off-screen image clipped to it.
 */
#include "tests/support/idle_paints.h"

#include <algorithm>
#include <vector>

namespace yelt::test {
namespace {

// Collects the repaints asked of the top component and its children.
class RepaintHook : public juce::CachedComponentImage {
public:
  // The list is shared with IdlePaints, which still reaches it after the component takes ownership
  // of the hook.
  RepaintHook(juce::Component& owner, std::shared_ptr<juce::RectangleList<int>> asked)
      : owner(owner), asked(std::move(asked)) {}
  void paint(juce::Graphics& g) override { owner.paintEntireComponent(g, false); }
  bool invalidateAll() override {
    asked->add(owner.getLocalBounds());
    return true;
  }
  bool invalidate(const juce::Rectangle<int>& area) override {
    asked->add(area);
    return true;
  }
  void releaseResources() override {}

private:
  juce::Component& owner;
  std::shared_ptr<juce::RectangleList<int>> asked;
};

// Depth-first, and the top component itself is included; only timers running at this moment are
// collected.
void runningTimers(juce::Component& component, std::vector<juce::Timer*>& timers) {
  if (auto* timer = dynamic_cast<juce::Timer*>(&component); timer && timer->isTimerRunning()) timers.push_back(timer);
  for (auto* child : component.getChildren()) runningTimers(*child, timers);
}

}  // namespace

IdlePaints::IdlePaints(juce::Component& component)
    : top(component), asked(std::make_shared<juce::RectangleList<int>>()) {
  top.setCachedComponentImage(new RepaintHook(top, asked));  // the component owns it
  top.setVisible(true);
}

IdlePaints::~IdlePaints() { top.setCachedComponentImage(nullptr); }

int IdlePaints::run(int calls, const std::function<void()>& eachCall) {
  paintedArea.clear();
  int paints = 0;
  for (int call = 0; call < calls; ++call) {
    nowMs += kIdleMs;
    if (eachCall) eachCall();
    std::vector<juce::Timer*> timers;
    runningTimers(top, timers);
    std::map<juce::Timer*, int> stillDue;
    for (juce::Timer* timer : timers) {
      // A timer first seen now is due one period on; JUCE calls a due timer
      // once per dispatch of its message.
      const auto known = dueMs.find(timer);
      // A 50 ms timer first seen at 20 ms is due at 70; it fires on the call at 80 and is next due
      // at 130.
      int due = known == dueMs.end() ? nowMs + timer->getTimerInterval() : known->second;
      if (nowMs >= due) {
        timer->timerCallback();
        due = nowMs + timer->getTimerInterval();
      }
      stillDue[timer] = due;
    }
    // Timers that stopped or left the tree drop out, so one restarted later waits a full period
    // again.
    dueMs = std::move(stillDue);
    if (asked->isEmpty()) continue;
    // The max keeps the image valid for a zero-sized component.
    juce::Image window(juce::Image::RGB, std::max(1, top.getWidth()), std::max(1, top.getHeight()), true);
    juce::Graphics g(window);
    g.reduceClipRegion(*asked);
    top.paintEntireComponent(g, true);
    paintedArea.add(*asked);
    // Cleared so the next call paints only requests made after this one.
    asked->clear();
    ++paints;
  }
  return paints;
}

}  // namespace yelt::test
