// What a jack bar tells the effect floor: its mouse events, already in the
// floor's coordinates, and a wire end dropped on it. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class IOBar;

class IOBarListener {
public:
  virtual ~IOBarListener() = default;
  virtual void barMouseExit(IOBar*, const juce::MouseEvent&) {}
  virtual void barMouseDown(IOBar*, const juce::MouseEvent&) {}
  virtual void barMouseDrag(IOBar*, const juce::MouseEvent&) {}
  virtual void barMouseUp(IOBar*, const juce::MouseEvent&) {}
  virtual void barMouseMove(IOBar*, const juce::MouseEvent&) {}
  virtual void barItemDropped(IOBar*, const juce::String& /*description*/, juce::Component* /*source*/,
                              juce::Point<int> /*point*/) {}
};
