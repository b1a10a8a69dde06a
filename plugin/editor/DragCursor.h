// The cursor that sections and jack bars show during a drag: a YCursors kind
// while the pointer is really inside the editor's layout (within it and not
// under another window), the normal arrow again once it left, if this
// component had set one. Each caller keeps its own flag of having set one
// (the floor one for itself and one per jack bar), false to begin with.
// Outside a layout nothing happens.
//
// Threads: the message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

void setDragCursor(juce::Component& component, int kind, bool& cursorSet);
