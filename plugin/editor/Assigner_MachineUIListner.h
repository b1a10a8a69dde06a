// What a unit picture tells the assigner section: the section runs the
// assigner and answers the LED states the picture shows afterwards (the H621
// only; the H620 answers none).
#pragma once

#include <array>
#include <optional>

#include "plugin/core/assigner/Assigner.h"

class Assigner_MachineUIListner {
public:
  using LedStates = std::array<bool, Assigner::kLeds>;

  virtual ~Assigner_MachineUIListner() = default;
  virtual std::optional<LedStates> switchPressed(int index, int unit) = 0;
  virtual std::optional<LedStates> switchReleased(int index, int unit) = 0;
  virtual void pedalMoved(int value, int unit) = 0;
};
