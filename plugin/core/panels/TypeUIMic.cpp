/*
 * Places the microphone's panel across its area by the stored step of parameter 2. The shared
 * pointer to this is held only by the panel itself; posted moves keep it weakly, so destroying the
 * panel makes their lock fail.
 */
#include "plugin/core/panels/TypeUIMic.h"

#include <cmath>

TypeUIMic::TypeUIMic(ItemControllerLink* instanceController, NetListItem& panelItem)
    : TypeUI(instanceController, panelItem, microphone), self(std::make_shared<TypeUIMic*>(this)) {}

TypeUIMic::~TypeUIMic() = default;

// Example: area width 400, margins 20 and 20, panel width 60, 10 steps at step 5: span 360, offset
// 180, x = 20 - 30 + 180 + 0.5 = 170.5, giving 170.
int TypeUIMic::getMicPositionX() {
  const int steps = item.getStepCount(kPlaceParam);
  // Without steps (no module) the microphone sits as for step 0.
  const float span = static_cast<float>(area.getWidth() - marginRight - marginLeft);
  const float offset = steps > 0 ? span * static_cast<float>(item.getParamStep(kPlaceParam, true)) / static_cast<float>(steps) : 0.0f;
  const float x = static_cast<float>(marginLeft) - static_cast<float>(bounds.getWidth()) / 2.0f + offset + 0.5f;
  return static_cast<int>(std::trunc(x));
}

// The panel's bottom is set at the area's height, measured from 0 rather than from area.getY().
void TypeUIMic::place() { setPosition(getMicPositionX(), area.getHeight() - bounds.getHeight()); }

// Both arguments are unused; on the message thread the panel moves at once.
void TypeUIMic::refreshValues(std::int32_t, bool) {
  if (juce::MessageManager::existsAndIsCurrentThread()) {
    place();
    return;
  }
  juce::MessageManager::callAsync([weak = std::weak_ptr<TypeUIMic*>(self)] {
    if (auto panel = weak.lock()) (*panel)->place();
  });
}
