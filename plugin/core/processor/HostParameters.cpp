/*
 * Clamps host values into 0..1, turns them into control values 0..127 by each parameter's mapping
 * in kTable, and finds the parameter a control event is reflected to.
 */
#include "plugin/core/processor/HostParameters.h"

#include <algorithm>
#include <cmath>

namespace HostParameters {

float clampValue(float value) {
  if (std::isnan(value)) return 0.0f;
  return std::clamp(value, 0.0f, 1.0f);
}

int mapValue(int index, float value) {
  if (index < 0 || index >= kCount) return 0;
  value = clampValue(value);
  // A switch is on only at exactly 1.0 after clamping, so 0.99 still gives 0.
  if (kTable[static_cast<std::size_t>(index)].mapping == Mapping::switchValue) return value >= 1.0f ? 127 : 0;
  // A pedal's 0.5 gives 64; 1.0 gives 128, held at 127.
  return std::min(127, static_cast<int>(value * 128.0f));
}

int parameterForEvent(int kind, int index) {
  for (int parameter = 0; parameter < kCount; ++parameter) {
    const Parameter& entry = kTable[static_cast<std::size_t>(parameter)];
    // Only the foot switches tell their parameters apart by index.
    if (entry.eventKind == kind && (kind != kFootSwitchKind || entry.eventIndex == index)) return parameter;
  }
  return -1;
}

}  // namespace HostParameters
