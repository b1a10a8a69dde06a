#include "plugin/editor/DragCursor.h"

#include "plugin/core/foundation/YCursors.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/editor/EditorPointer.h"
#include "plugin/editor/Layout.h"

namespace {

// The alternate cursor first, so the change shows even when the component
// already has the main cursor of that kind.
void showCursor(juce::Component& component, int kind) {
  const YCursors& cursors = *YLazySingleton<YCursors>::getInstance();
  component.setMouseCursor(cursors.getAlternateCursor(kind));
  component.setMouseCursor(cursors.getCursor(kind));
}

}  // namespace

void setDragCursor(juce::Component& component, int kind, bool& cursorSet) {
  auto* layout = component.findParentComponentOfClass<Layout>();
  if (!layout) return;
  if (EditorPointer::isOver(*layout)) {
    showCursor(component, kind);
    cursorSet = true;
  } else if (cursorSet) {
    cursorSet = false;
    showCursor(component, 0);
  }
}
