// The microphone's panel: placed across the area the cabinet section gives
// it by the item's stored parameter 2. A move asked for off the message
// thread (a module's notification) is posted to the message thread, where
// the panel is drawn.
#pragma once

#include <memory>

#include "plugin/core/panels/TypeUI.h"

class TypeUIMic : public TypeUI {
public:
  static constexpr int kPlaceParam = 2;

  TypeUIMic(ItemControllerLink* controller, NetListItem& item);
  ~TypeUIMic() override;

  void setArea(juce::Rectangle<int> newArea) { area = newArea; }
  juce::Rectangle<int> getArea() const { return area; }
  void setMargins(int left, int right) {
    marginLeft = left;
    marginRight = right;
  }
  // Where the panel's left edge goes for the stored step of parameter 2.
  int getMicPositionX();
  // Moves the panel (the controls are not refreshed).
  void refreshValues(std::int32_t step, bool fromStored) override;

private:
  void place();

  juce::Rectangle<int> area;
  int marginLeft = 0;
  int marginRight = 0;
  // Posted moves hold it weakly: a move after the panel went does nothing.
  std::shared_ptr<TypeUIMic*> self;
};
