// What a drag carries: the small stand-alone component a section hands to
// the editor's drag-and-drop container as the drag's source. Drop targets
// find it by a dynamic cast of the source component and write the cursor
// kind they want shown (a YCursors kind, 0 a drop is possible, 5 none);
// the source reads it. The trash can calls droppedOnTrash when a drag ends
// on it.
//
// Threads: the message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Qov_DragAndDropComponent : public juce::Component {
 public:
  // For a catalog drag the effect type's name, else empty.
  const juce::String& getItemName() const { return itemName; }
  void setItemName(const juce::String& name) { itemName = name; }
  // The component that started the drag (not owned; none for a table drag).
  juce::Component* getSourceComponent() const { return sourceComponent; }
  void setSourceComponent(juce::Component* source) { sourceComponent = source; }
  int getCursorKind() const { return cursorKind; }
  void setCursorKind(int kind) { cursorKind = kind; }

  virtual void droppedOnTrash() {}

 private:
  juce::String itemName;
  juce::Component* sourceComponent = nullptr;
  int cursorKind = 0;
};
