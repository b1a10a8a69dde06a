/*
 * Builds a juce::MouseEvent from the main mouse source, with default pressure, one click, and the
 * press time equal to the event time.
 */
#include "tests/support/synthetic_mouse.h"

namespace yelt::test {

juce::MouseEvent mouseEventAt(juce::Point<float> at, juce::ModifierKeys mods, juce::Point<float> pressedAt,
                              juce::Component* on, bool dragged) {
  // When no component is given, a function-local static component serves as both the event's and
  // the original component.
  static juce::Component nowhere;
  juce::Component* component = on ? on : &nowhere;
  const juce::Time now = juce::Time::getCurrentTime();
  return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                          0.0f, 0.0f, 0.0f, 0.0f, component, component, now, pressedAt, now, 1, dragged);
}

}  // namespace yelt::test
