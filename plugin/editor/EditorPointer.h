// Where the pointer is and whether a point of a section is really inside it
// (not hidden by another window), as the editor's sections ask. JUCE answers
// from the real pointer and the desktop; a program without windows (the
// headless tests) puts its own source in place. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PointerSource {
public:
  virtual ~PointerSource() = default;
  virtual juce::Point<float> screenPosition() = 0;
  virtual bool reallyContains(juce::Component& component, juce::Point<int> local) = 0;
};

namespace EditorPointer {

// The pointer relative to the component.
juce::Point<int> positionIn(const juce::Component& component);
bool isReallyInside(juce::Component& component, juce::Point<int> local);
// The pointer is over the component, as the window stack shows it.
bool isOver(juce::Component& component);
// Null puts JUCE's answers back.
void setSource(PointerSource* source);

}  // namespace EditorPointer
