// Mouse events made up for headless tests: a component reads the position,
// the press position and the modifiers; the event names a component on no
// screen unless one is given; `dragged` is what the event answers to the
// mouse-was-dragged test. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace yelt::test {

juce::MouseEvent mouseEventAt(juce::Point<float> at, juce::ModifierKeys mods, juce::Point<float> pressedAt,
                              juce::Component* on = nullptr, bool dragged = false);

}  // namespace yelt::test
