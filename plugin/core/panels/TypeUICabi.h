// The cabinet's panel: adds the room the cabinet section draws it in, the
// cabinet's place in that room and its centre area, from "Total".
#pragma once

#include "plugin/core/panels/TypeUI.h"

class TypeUICabi : public TypeUI {
public:
  static constexpr int kDefaultRoomWidth = 256;
  static constexpr int kDefaultRoomHeight = 212;

  TypeUICabi(ItemControllerLink* controller, NetListItem& item);

  juce::Rectangle<int> getRoom() const { return room; }
  // Position from "CabiInRoom", size of the background image.
  juce::Rectangle<int> getCabinetInRoom() const { return cabinetInRoom; }
  juce::Rectangle<int> getCabinetCentre() const { return cabinetCentre; }

private:
  juce::Rectangle<int> room;
  juce::Rectangle<int> cabinetInRoom;
  juce::Rectangle<int> cabinetCentre;
};
