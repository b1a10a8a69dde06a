// An image button that also tells its owner when the mouse leaves it (in
// the owner's coordinates), for sections that hover over their buttons.
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class YDrawableButton;

class YDrawableButtonListener {
public:
  virtual ~YDrawableButtonListener() = default;
  virtual void buttonMouseExit(YDrawableButton*, const juce::MouseEvent&) {}
};

class YDrawableButton : public juce::DrawableButton {
public:
  using juce::DrawableButton::DrawableButton;

  // Not owned; null by default.
  YDrawableButtonListener* exitListener = nullptr;

  void mouseExit(const juce::MouseEvent& event) override;
};
