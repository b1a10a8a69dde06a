// The pointer as a headless test sets it: JUCE answers "outside" for every
// component that is not on the desktop, so sections that ask where the
// pointer is, or whether a point is really inside them, ask this instead
// while it lives. Message thread only.
#pragma once

#include "plugin/editor/EditorPointer.h"

namespace yelt::test {

class FakePointer : public PointerSource {
public:
  FakePointer() { EditorPointer::setSource(this); }
  ~FakePointer() override { EditorPointer::setSource(nullptr); }
  FakePointer(const FakePointer&) = delete;
  FakePointer& operator=(const FakePointer&) = delete;

  // The pointer over a point of a component.
  void moveTo(const juce::Component& component, juce::Point<int> local) {
    screen = component.localPointToGlobal(local).toFloat();
  }
  juce::Point<float> screenPosition() override { return screen; }
  // Inside the component's bounds unless the test hides it.
  bool reallyContains(juce::Component& component, juce::Point<int> local) override {
    return !covered && component.getLocalBounds().contains(local);
  }

  juce::Point<float> screen;
  bool covered = false;
};

}  // namespace yelt::test
