/*
 * Reacts to drag-and-drop over the trash can. It accepts drags described as coming from the
 * catalog, the amp or cab sections, the floor effects or a jack, and highlights while one hovers.
 * On a drop it hands removal to the dragging Qov_DragAndDropComponent.
 */
#include "plugin/editor/TrashCan.h"

#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/QovDragDescriptions.h"
#include "plugin/editor/Qov_DragAndDropComponent.h"

namespace {

bool isSectionContent(const juce::String& description) {
  return description == QovDragDescription::fromAmp || description == QovDragDescription::fromCab;
}

}  // namespace

TrashCan::TrashCan()
    : juce::Component("TrashCan"),
      normalImage(EditorArtwork::image("trash_can.png")),
      highlightImage(EditorArtwork::image("trash_can_over.png")) {}

void TrashCan::setShown(bool show) {
  // Repaints only on a change of state.
  if (shown == show) return;
  shown = show;
  repaint();
}

void TrashCan::setHighlighted(bool on) {
  if (highlighted == on) return;
  highlighted = on;
  repaint();
}

void TrashCan::paint(juce::Graphics& g) {
  if (!shown) return;
  const juce::Image& picture = highlighted ? highlightImage : normalImage;
  if (picture.isValid()) g.drawImageAt(picture, 0, 0);
}

bool TrashCan::isInterestedInDragSource(const SourceDetails& details) {
  const juce::String description = details.description.toString();
  return description == QovDragDescription::fromCatalog || isSectionContent(description) ||
         description == QovDragDescription::fromEfx || description == QovDragDescription::fromJack;
}

void TrashCan::itemDragEnter(const SourceDetails& details) {
  setHighlighted(true);
  auto* dragged = dynamic_cast<Qov_DragAndDropComponent*>(details.sourceComponent.get());
  // Only amp and cab drags switch the drag component's cursor: to kind 0 on entry and to kind 5 on
  // exit.
  if (dragged && isSectionContent(details.description.toString())) dragged->setCursorKind(0);
}

void TrashCan::itemDragExit(const SourceDetails& details) {
  setHighlighted(false);
  auto* dragged = dynamic_cast<Qov_DragAndDropComponent*>(details.sourceComponent.get());
  if (dragged && isSectionContent(details.description.toString())) dragged->setCursorKind(5);
}

void TrashCan::itemDropped(const SourceDetails& details) {
  // The highlight goes off even when the removal throws.
  struct Reset {
    TrashCan& can;
    ~Reset() {
      // Sets the field directly rather than through setHighlighted, so the repaint happens even
      // when nothing changed.
      can.highlighted = false;
      can.repaint();
    }
  } reset{*this};
  // A drag from any other kind of component is accepted but removes nothing.
  if (auto* dragged = dynamic_cast<Qov_DragAndDropComponent*>(details.sourceComponent.get())) dragged->droppedOnTrash();
}
