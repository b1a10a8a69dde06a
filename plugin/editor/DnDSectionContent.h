// The drag components of the sections' own content, each forwarding a drop
// on the trash can to its owner: the amplifier section removes the
// amplifier, the cabinet section the cabinet and microphone, the floor the
// panel or the wire end under its current hit. The owners implement the
// small interfaces here. The table's drag component drops nothing.
//
// Threads: the message thread only.
#pragma once

#include "plugin/editor/Qov_DragAndDropComponent.h"

// A section whose whole content can be dragged to the trash.
class DnDContentOwner {
 public:
  virtual ~DnDContentOwner() = default;
  virtual void removeDraggedContent() = 0;
};

// The floor as its drag components reach it: removing the panel of its
// current hit, or cutting the wire at the jack of its current hit.
class DnDFloorOwner {
 public:
  virtual ~DnDFloorOwner() = default;
  virtual void removeHitPanel() = 0;
  virtual void disconnectHitJack() = 0;
};

// The content of the amplifier or the cabinet section.
class DnDCompSectionContent : public Qov_DragAndDropComponent {
 public:
  void droppedOnTrash() override { section.removeDraggedContent(); }

 protected:
  explicit DnDCompSectionContent(DnDContentOwner& section) : section(section) {}

 private:
  DnDContentOwner& section;
};

class DnDCompAmpContent : public DnDCompSectionContent {
 public:
  explicit DnDCompAmpContent(DnDContentOwner& section) : DnDCompSectionContent(section) {}
};

class DnDCompCabContent : public DnDCompSectionContent {
 public:
  explicit DnDCompCabContent(DnDContentOwner& section) : DnDCompSectionContent(section) {}
};

class DnDCompFloorContent : public Qov_DragAndDropComponent {
 protected:
  explicit DnDCompFloorContent(DnDFloorOwner& floor) : floor(floor) {}
  DnDFloorOwner& floor;
};

class DnDCompFloorContentEfx : public DnDCompFloorContent {
 public:
  explicit DnDCompFloorContentEfx(DnDFloorOwner& floor) : DnDCompFloorContent(floor) {}
  void droppedOnTrash() override { floor.removeHitPanel(); }
};

class DnDCompFloorContentJack : public DnDCompFloorContent {
 public:
  explicit DnDCompFloorContentJack(DnDFloorOwner& floor) : DnDCompFloorContent(floor) {}
  void droppedOnTrash() override { floor.disconnectHitJack(); }
};

class DnDCompTable : public Qov_DragAndDropComponent {
 public:
  explicit DnDCompTable(juce::Component& table) : table(table) {}
  juce::Component& getTable() const { return table; }

 private:
  juce::Component& table;
};
