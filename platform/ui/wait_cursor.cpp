/*
 * Records whether the wait cursor was last shown or restored, and passes each call on to JUCE.
 * Nested scopes are not counted, so the first one to end clears the cursor.
 */
#include "platform/ui/wait_cursor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace platform::ui {
namespace {
bool shown = false;
}

void show_wait_cursor() {
  shown = true;
  juce::MouseCursor::showWaitCursor();
}

void restore_arrow_cursor() {
  shown = false;
  juce::MouseCursor::hideWaitCursor();
}

bool wait_cursor_shown() { return shown; }

}  // namespace platform::ui
