/*
 * Draws the unit's pedal from a pair of numbered frames chosen by its value. A mouse drag moves
 * the value and reports each move to the control listener; the live hardware value arrives through
 * setValue.
 */
#include "plugin/editor/QovJuce_MachinePedal.h"

#include <algorithm>

#include "plugin/editor/EditorArtwork.h"

namespace {

// Frame 9 of "pedal_" gives "pedal_09.png".
juce::String frameName(const char* stem, int frame) {
  return stem + juce::String(frame).paddedLeft('0', 2) + ".png";
}

}  // namespace

QovJuce_MachinePedal::QovJuce_MachinePedal(Assigner_MachineCtrlListner& ctrlListener) : listener(ctrlListener) {
  setSize(42, 55);
}

// 7.9375 is 127/16, so 0 gives frame 17, 64 gives 17 - 8 = 9, and 127 gives 17 - 16 = 1.
int QovJuce_MachinePedal::frameFor(int pedalValue) {
  return kFrames - static_cast<int>(static_cast<float>(pedalValue) / 7.9375f);
}

void QovJuce_MachinePedal::setValue(int pedalValue) {
  if (pedalValue < 0 || pedalValue > 127) return;
  value = pedalValue;
  frameIndex = frameFor(value);
  repaint();
}

void QovJuce_MachinePedal::mouseDrag(const juce::MouseEvent& event) {
  const int y = event.getPosition().getY();
  // The first drag event only records where the drag starts; it moves nothing.
  if (!lastY) {
    lastY = y;
    return;
  }
  if (y == *lastY) return;
  // Upward motion lowers y, so lastY 40 and y 35 turn 100 into 105. The listener hears even a move
  // that the clamp at 0 or 127 swallowed.
  value = std::clamp(value + (*lastY - y), 0, 127);
  lastY = y;
  frameIndex = frameFor(value);
  repaint();
  listener.pedalMoved(value);
}

void QovJuce_MachinePedal::mouseUp(const juce::MouseEvent&) { lastY.reset(); }

void QovJuce_MachinePedal::paint(juce::Graphics& g) {
  g.drawImageAt(EditorArtwork::image(frameName("pedal_", frameIndex)), 9, 1);
  g.drawImageAt(EditorArtwork::image(frameName("pedal_bar_", frameIndex)), 0, 0);
}
