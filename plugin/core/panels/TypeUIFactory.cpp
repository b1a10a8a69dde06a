/*
 * install registers both factories before any panel is built; createPanel chooses the panel class
 * by the item's kind and passes on its controller.
 */
#include "plugin/core/panels/TypeUIFactory.h"

#include "plugin/core/graph/TypeLib.h"
#include "plugin/core/panels/CtrlFactory.h"
#include "plugin/core/panels/TypeUIAmpMdl.h"
#include "plugin/core/panels/TypeUICabi.h"
#include "plugin/core/panels/TypeUIMic.h"

void TypeUIFactory::install() {
  NetListItem::setPanelFactory(&TypeUIFactory::createPanel);
  TypeLib::setControlFactory(&CtrlFactory::create);
}

std::unique_ptr<ItemPanel> TypeUIFactory::createPanel(NetListItem& item) {
  ItemControllerLink* controller = item.getController();
  switch (item.kind) {
    case NetListItem::cabinet: return std::make_unique<TypeUICabi>(controller, item);
    case NetListItem::microphone: return std::make_unique<TypeUIMic>(controller, item);
    case NetListItem::ampModelContainer: return std::make_unique<TypeUIAmpMdl>(controller, item);
    // Any other kind, plain included, gets the base panel.
    default: return std::make_unique<TypeUI>(controller, item);
  }
}
