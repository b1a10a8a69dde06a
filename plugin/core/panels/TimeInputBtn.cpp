/*
 * A release over the time key opens the time entry modally at the mouse and passes a confirmed
 * positive entry on in seconds.
 */
#include "plugin/core/foundation/YDialogs.h"
#include "plugin/core/panels/KeyCtrlBase.h"
#include "plugin/core/panels/ListenerCtrlBase.h"
#include "plugin/core/panels/TimeInputWindow.h"

void TimeInputBtn::mouseUp(const juce::MouseEvent& e) {
  if (!pressed) return;
  pressed = false;
  if (!hitTest(e.x, e.y)) return;
  TimeInputWindow entry;
  const juce::Point<int> at = e.getScreenPosition();
  showModalAt(at.x, at.y, entry);
  const int milliseconds = entry.getMilliseconds();
  // Milliseconds become seconds as a double, so 1500 gives 1.5; an empty entry reads 0 and is
  // dropped.
  if (entry.isConfirmed() && milliseconds > 0 && getListener()) getListener()->setRealValue(this, milliseconds / 1000.0);
}
