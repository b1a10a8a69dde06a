// Installs the panels library into the graph: the panel factory that
// NetListItem::createTypeUI calls (the class by the item's kind) and the
// control factory behind TypeLib::createControl. The plug-in calls install
// once before items build panels; tests do the same.
#pragma once

#include <memory>

#include "plugin/core/graph/ItemPanel.h"
#include "plugin/core/graph/NetListItem.h"

namespace TypeUIFactory {

void install();
// The panel of an item: cabinet, microphone, amplifier-model container or
// a plain panel.
std::unique_ptr<ItemPanel> createPanel(NetListItem& item);

}  // namespace TypeUIFactory
