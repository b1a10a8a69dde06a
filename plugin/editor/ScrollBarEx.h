// The tables' scroll bar: the wheel over it scrolls the table as the wheel
// over the cells does, so it hands wheel moves to its parent.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ScrollBarEx : public juce::ScrollBar {
 public:
  explicit ScrollBarEx(bool vertical) : juce::ScrollBar(vertical) {}

  void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override {
    if (auto* parent = getParentComponent()) parent->mouseWheelMove(event.getEventRelativeTo(parent), wheel);
  }
};
