/*
 * Draws what every assigner row shares: its font, shortened text and three-cell blue frame. It
 * also paints the header row: a blue band above, the column titles below and the controller's name
 * on the band.
 */
#include "plugin/editor/QovJuce_AssignUICtrl.h"

juce::Font QovJuce_AssignUICtrl::rowFont() {
  return juce::Font("Arial", 13.333333f, juce::Font::plain).withHorizontalScale(0.925f);
}

juce::String QovJuce_AssignUICtrl::shortened(const juce::String& text, int longest, int kept) {
  // With longest 10 and kept 7, a 12-character text becomes its first 7 characters plus "...",
  // while a 10-character text stays whole.
  return text.length() > longest ? text.substring(0, kept) + "..." : text;
}

void QovJuce_AssignUICtrl::paintFrame(juce::Graphics& g) const {
  const int w = getWidth(), h = getHeight();
  g.setColour(blue());
  g.drawHorizontalLine(0, 0.0f, static_cast<float>(w));
  g.drawHorizontalLine(h - 1, 0.0f, static_cast<float>(w));
  // The verticals are the left edge, the two cell borders at x 112 and 197, and the right edge.
  for (int x : {0, kSecondCell, kThirdCell, w - 1}) g.drawVerticalLine(x, 0.0f, static_cast<float>(h));
}

void QovJuce_UICtrl_Header::paint(juce::Graphics& g) {
  const int w = getWidth(), h = getHeight();
  paintFrame(g);
  g.setColour(blue());
  // The band fills the upper half. The column titles sit near the bottom, and the name is drawn in
  // black on the band.
  g.fillRect(0, 0, w, h / 2 - 1);
  g.setFont(juce::Font("Arial", 10.0f, juce::Font::plain));
  g.drawSingleLineText("TARGET", 37, h - 3);
  g.drawSingleLineText("PRM MIN/MAX", kSecondCell + 1, h - 3);
  g.drawSingleLineText("ASSIGN", kThirdCell + 1, h - 3);
  g.setColour(juce::Colours::black);
  g.drawSingleLineText(controllerName, 2, h / 2 - 2);
}
