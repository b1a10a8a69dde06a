// What the amplifier and the cabinet sections accept from a drag: catalog
// items of their two categories (loaded as a combination part), their own
// content (accepted and ignored, so dropping it back sends nothing) and
// assignment drags, bound where the section says. An inactive section
// accepts nothing. The cursor a target wants shown is written into the
// drag component.
//
// Threads: the message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/core/controller/InstCommandDispatcher.h"

class AssignerDropComponent;
class QOVComponent;

struct ContentDropRows {
  const char* ownDescription;  // the section's own drag
  int firstCategory;           // catalog categories firstCategory and the next
  int combinationPart;         // command 5's part mask
};

class SectionContentTarget : public juce::DragAndDropTarget {
public:
  bool isInterestedInDragSource(const SourceDetails& details) override;
  void itemDragEnter(const SourceDetails& details) override;
  void itemDragMove(const SourceDetails& details) override;
  void itemDragExit(const SourceDetails& details) override;
  // Command 5 with the part mask and the item name, then command 1 in any
  // case; an assignment is bound where the section says.
  void itemDropped(const SourceDetails& details) override;
  bool shouldDrawDragImageWhenOver() override { return true; }

protected:
  SectionContentTarget(const ContentDropRows& rows, QOVComponent& section, InstCommandDispatcher& commands)
      : rows(rows), target(section), commands(commands) {}

  // Whether an assignment dropped there would be bound, and binding it.
  virtual bool canAssignAt(juce::Point<int> at) = 0;
  virtual void assignAt(AssignerDropComponent& assignment, juce::Point<int> at) = 0;

private:
  const ContentDropRows& rows;
  QOVComponent& target;
  InstCommandDispatcher& commands;
};
