/*
 * Looks an effect type's display name up in the catalog file and reports whether a non-empty name
 * was found.
 */
#include "plugin/core/controller/InstanceEditor.h"

#include "plugin/core/foundation/QovJuce_CatalogXml.h"

bool InstanceEditor::findCatalogName(const juce::String& type, juce::String& name) {
  name = QovJuce_CatalogXml().findCatalogName(type);
  return name.isNotEmpty();
}
