#include "plugin/editor/SectionDropRows.h"

#include "plugin/editor/AssignerDropComponent.h"
#include "plugin/editor/QovDragDescriptions.h"
#include "plugin/editor/QovJuce_TypeIcon.h"

namespace SectionDrop {

bool is(const Details& details, const char* description) { return details.description.toString() == description; }

namespace {

const QovJuce_TypeIcon* catalogItem(const ContentDropRows& rows, const Details& details) {
  if (!is(details, QovDragDescription::fromCatalog)) return nullptr;
  const auto* icon = dynamic_cast<const QovJuce_TypeIcon*>(details.sourceComponent.get());
  if (!icon) return nullptr;
  const int category = icon->getCategory();
  return category == rows.firstCategory || category == rows.firstCategory + 1 ? icon : nullptr;
}

}  // namespace

bool isInterested(const ContentDropRows& rows, const Details& details, int inactive) {
  if (inactive != 0) return false;
  return catalogItem(rows, details) != nullptr || is(details, rows.ownDescription) ||
         is(details, QovDragDescription::fromAssigner);
}

void enterOrExit(const ContentDropRows& rows, const Details& details, bool entering) {
  if (is(details, QovDragDescription::fromCatalog) || is(details, rows.ownDescription))
    setCursor(details, entering ? 0 : 5);
  else if (!entering && is(details, QovDragDescription::fromAssigner))
    setCursor(details, 5);
}

void setCursor(const Details& details, int kind) {
  if (auto* dragged = dynamic_cast<Qov_DragAndDropComponent*>(details.sourceComponent.get()))
    dragged->setCursorKind(kind);
}

void dropCatalogItem(const ContentDropRows& rows, InstCommandDispatcher& controller, const Details& details) {
  const QovJuce_TypeIcon* icon = catalogItem(rows, details);
  if (!icon) return;
  juce::String name = icon->getItemName();
  controller.dispatchCommand(InstCommand::loadCombination, rows.combinationPart, 0, 0, &name);
  controller.dispatchCommand(InstCommand::markPatchEdited, 0, 0, 0, nullptr);
}

AssignerDropComponent* assignment(const Details& details) {
  if (!is(details, QovDragDescription::fromAssigner)) return nullptr;
  return dynamic_cast<AssignerDropComponent*>(details.sourceComponent.get());
}

}  // namespace SectionDrop
