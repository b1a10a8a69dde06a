/*
 * Adds the cabinet's room, its place in that room and its centre area to the base panel, reading
 * them from "Total" after the base constructor has loaded the background image whose size the
 * in-room rectangle takes.
 */
#include "plugin/core/panels/TypeUICabi.h"

#include "plugin/core/panels/PanelGeometry.h"

TypeUICabi::TypeUICabi(ItemControllerLink* instanceController, NetListItem& panelItem)
    : TypeUI(instanceController, panelItem, cabinet) {
  const TypeDescription* type = description();
  // Without a description every value falls back, so the room is 256 x 212 and the other
  // rectangles start at the origin.
  const auto integer = [type](const char* path, int fallback) { return type ? type->getInteger(path, fallback) : fallback; };
  room = panelgeometry::rectangle(0, 0, integer("Total/Width", kDefaultRoomWidth), integer("Total/Height", kDefaultRoomHeight));
  cabinetInRoom = panelgeometry::rectangle(integer("Total/CabiInRoom/PosX", 0), integer("Total/CabiInRoom/PosY", 0),
                                           backgroundImage.getWidth(), backgroundImage.getHeight());
  cabinetCentre = panelgeometry::rectangle(integer("Total/CabiCenter/PosX", 0), integer("Total/CabiCenter/PosY", 0),
                                           integer("Total/CabiCenter/Width", 0), integer("Total/CabiCenter/Height", 0));
}
