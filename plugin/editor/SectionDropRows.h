// What the amplifier and the cabinet sections accept from a drag: catalog
// items of their two categories (loaded as a combination part), their own
// content (accepted and ignored, so dropping it back sends nothing) and
// assignment drags. An inactive section accepts nothing. The cursor a
// target wants shown is written into the drag component.
//
// Threads: the message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/core/controller/InstCommandDispatcher.h"

class AssignerDropComponent;

struct ContentDropRows {
  const char* ownDescription;  // the section's own drag
  int firstCategory;           // catalog categories firstCategory and the next
  int combinationPart;         // command 5's part mask
};

namespace SectionDrop {

using Details = juce::DragAndDropTarget::SourceDetails;

bool is(const Details& details, const char* description);
bool isInterested(const ContentDropRows& rows, const Details& details, int inactive);
// Enter (0) and exit (5) of the catalog and own rows.
void enterOrExit(const ContentDropRows& rows, const Details& details, bool entering);
// The drag component's cursor kind; nothing for another source.
void setCursor(const Details& details, int kind);
// Command 5 with the part mask and the item name, then command 1 in any
// case; other drags drop nothing here.
void dropCatalogItem(const ContentDropRows& rows, InstCommandDispatcher& controller, const Details& details);
// The assignment being dragged, or null.
AssignerDropComponent* assignment(const Details& details);

}  // namespace SectionDrop
