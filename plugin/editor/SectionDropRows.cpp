/*
 * Implements the drop side the sections share. Each callback compares the drag's description
 * string with the catalog, own-content and assigner descriptions, and writes cursor kind 0 or 5
 * into the dragged component when it is a Qov_DragAndDropComponent. A dropped catalog item is
 * loaded as a combination part and the patch is marked edited. An assigner drop goes to the
 * section's assignAt only where canAssignAt allows it, and own-content drops end with nothing
 * sent.
 */
#include "plugin/editor/SectionDropRows.h"

#include "plugin/editor/AssignerDropComponent.h"
#include "plugin/editor/QOVComponent.h"
#include "plugin/editor/QovDragDescriptions.h"
#include "plugin/editor/QovJuce_TypeIcon.h"

namespace {

using Details = juce::DragAndDropTarget::SourceDetails;

// The whole description string must match exactly.
bool is(const Details& details, const char* description) { return details.description.toString() == description; }

const QovJuce_TypeIcon* catalogItem(const ContentDropRows& rows, const Details& details) {
  if (!is(details, QovDragDescription::fromCatalog)) return nullptr;
  const auto* icon = dynamic_cast<const QovJuce_TypeIcon*>(details.sourceComponent.get());
  if (!icon) return nullptr;
  const int category = icon->getCategory();
  // For example, with firstCategory 4 only icons of categories 4 and 5 are accepted.
  return category == rows.firstCategory || category == rows.firstCategory + 1 ? icon : nullptr;
}

void setCursor(const Details& details, int kind) {
  if (auto* dragged = dynamic_cast<Qov_DragAndDropComponent*>(details.sourceComponent.get())) dragged->setCursorKind(kind);
}

}  // namespace

bool SectionContentTarget::isInterestedInDragSource(const Details& details) {
  if (target.getInactive() != 0) return false;
  return catalogItem(rows, details) != nullptr || is(details, rows.ownDescription) ||
         is(details, QovDragDescription::fromAssigner);
}

void SectionContentTarget::itemDragEnter(const Details& details) {
  if (is(details, QovDragDescription::fromCatalog) || is(details, rows.ownDescription)) setCursor(details, 0);
}

void SectionContentTarget::itemDragMove(const Details& details) {
  // The cursor follows the pointer: kind 0 where the section would bind the assignment, kind 5
  // elsewhere.
  if (is(details, QovDragDescription::fromAssigner)) setCursor(details, canAssignAt(details.localPosition) ? 0 : 5);
}

void SectionContentTarget::itemDragExit(const Details& details) {
  if (is(details, QovDragDescription::fromCatalog) || is(details, rows.ownDescription) ||
      is(details, QovDragDescription::fromAssigner))
    setCursor(details, 5);
}

void SectionContentTarget::itemDropped(const Details& details) {
  // The inactive check is repeated here because the section may have become inactive during the
  // drag.
  if (target.getInactive() != 0) return;
  if (const QovJuce_TypeIcon* icon = catalogItem(rows, details)) {
    juce::String name = icon->getItemName();
    commands.dispatchCommand(InstCommand::loadCombination, rows.combinationPart, 0, 0, &name);
    // The patch is marked edited after every catalog load.
    commands.dispatchCommand(InstCommand::markPatchEdited, 0, 0, 0, nullptr);
    return;
  }
  if (!is(details, QovDragDescription::fromAssigner)) return;
  if (auto* assignment = dynamic_cast<AssignerDropComponent*>(details.sourceComponent.get()))
    if (canAssignAt(details.localPosition)) assignAt(*assignment, details.localPosition);
}
