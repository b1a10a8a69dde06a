/*
 * Applies the signal bar's fixed look to a label; only the font height and the justification vary
 * per caller.
 */
#include "plugin/editor/SignalBarLabel.h"

void styleSignalBarLabel(juce::Label& label, float height, juce::Justification justification) {
  label.setFont(juce::Font("Arial", height, juce::Font::bold));
  label.setJustificationType(justification);
  label.setEditable(false, false, false);
  label.setColour(juce::Label::backgroundColourId, juce::Colours::black);
  label.setColour(juce::Label::textColourId, juce::Colour(255, 155, 0));
  label.setColour(juce::TextEditor::textColourId, juce::Colours::black);
  label.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
  // Clicks and tabbing do not move keyboard focus onto the label.
  label.setMouseClickGrabsKeyboardFocus(false);
  label.setWantsKeyboardFocus(false);
}
