// The editor's image buttons: raw images, one picture when off and one when
// on (pressed or not), transparent background, no keyboard focus taken.
// Message thread only.
#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

void setOffOnImages(juce::DrawableButton& button, const juce::Image& off, const juce::Image& on);
std::unique_ptr<juce::DrawableButton> makeOffOnButton(const juce::String& name, const juce::Image& off, const juce::Image& on);
// A push button: one picture normally, another while pressed.
std::unique_ptr<juce::DrawableButton> makePushButton(const juce::String& name, const juce::Image& normal,
                                                     const juce::Image& pressed);
