// Mouse gestures on a headless section: events at the component's own
// coordinates, and a click on a button through its release (JUCE counts a
// press only on a showing component, so the button is put in its pressed
// state first). Message thread only.
#pragma once

#include <stdexcept>

#include <juce_gui_basics/juce_gui_basics.h>

namespace sectiontest {

inline const juce::ModifierKeys kLeft{juce::ModifierKeys::leftButtonModifier};
inline const juce::ModifierKeys kCtrlLeft{juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier};

inline juce::MouseEvent mouseAt(juce::Component& component, juce::Point<int> at, juce::ModifierKeys mods = kLeft) {
  const juce::Point<float> position = at.toFloat();
  const juce::Time now = juce::Time::getCurrentTime();
  return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                          juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now,
                          position, now, 1, false);
}

inline void click(juce::Button& button) {
  button.setState(juce::Button::buttonDown);
  // Component's public face: Button keeps its handlers protected.
  static_cast<juce::Component&>(button).mouseUp(mouseAt(button, button.getLocalBounds().getCentre()));
}

// The child of that name (buttons carry their names).
template <typename T = juce::Button>
T& child(juce::Component& parent, const juce::String& name) {
  for (juce::Component* c : parent.getChildren())
    if (c->getName() == name)
      if (auto* typed = dynamic_cast<T*>(c)) return *typed;
  throw std::runtime_error("no child " + name.toStdString());
}

}  // namespace sectiontest
