/*
 * Maps module parameter floats 0..1 to integer steps and back. The step count comes from the VST
 * property flags, checked in the order integer range, float step, switch.
 */
#include "plugin/core/graph/PrmPropLib.h"

#include <algorithm>
#include <cmath>

namespace {

// Step counts the module states; 0 when it states none.
double statedSteps(const VstParameterProperties& p) {
  // Subtracting in double avoids integer overflow. For example, min 0 and max 10 give 10 steps.
  if (p.flags & kVstParameterUsesIntegerMinMax) return static_cast<double>(p.maxInteger) - p.minInteger;
  // A small step of 0.25 gives trunc(4.0), so 4 steps. A zero step gives 0, and the constructor
  // then uses the default.
  if (p.flags & kVstParameterUsesFloatStep) return p.smallStepFloat != 0.0f ? std::trunc(1.0 / p.smallStepFloat) : 0.0;
  if (p.flags & kVstParameterIsSwitch) return 1.0;
  return 0.0;
}

}  // namespace

PrmPropLib::PrmPropLib(const YParameterProperties& properties) : record(properties), hasRecord(true) {
  const double stated = statedSteps(record.properties);
  // Counts a module cannot mean (none, negative, overflowing, not a number)
  // fall back to the default table.
  steps = stated >= 1.0 && stated <= kMaxSteps ? static_cast<std::int32_t>(stated) : kDefaultSteps;
}

std::int32_t PrmPropLib::toStep(float value) const {
  if (!hasRecord || std::isnan(value)) return 0;
  if (isSwitch()) return value >= 1.0f ? 1 : 0;
  // With 300 steps, 0.5 gives trunc(150.6) = 150. A value of 1.0 gives 301, which is clamped to
  // 300.
  const double step = std::trunc((steps + 1.0) * value + 0.1);
  return static_cast<std::int32_t>(std::clamp(step, 0.0, static_cast<double>(steps)));
}

float PrmPropLib::toValue(std::int32_t step) const {
  if (!hasRecord) return 0.0f;
  if (isSwitch()) return step > 0 ? 1.0f : 0.0f;
  if (step >= steps) return 1.0f;
  if (step <= 0) return 0.0f;
  const float divisor = static_cast<float>(steps + 1);
  // Each step maps to the middle of its band, so it converts back to the same step. With 3 steps,
  // step 1 gives 0.375, and toStep returns trunc(1.6) = 1.
  const float mean = (static_cast<float>(step) / divisor + static_cast<float>(step + 1) / divisor) / 2.0f;
  return std::clamp(mean, 0.0f, 1.0f);
}
