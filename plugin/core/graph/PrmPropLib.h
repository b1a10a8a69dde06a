// The step table of one module parameter: parameters cross the module
// boundary as floats 0..1 and are stored and edited as steps 0..steps.
#pragma once

#include <cstdint>

#include "modules/octave/module_interface.h"

class PrmPropLib {
public:
  static constexpr std::int32_t kDefaultSteps = 300;
  static constexpr std::int32_t kMaxSteps = 1000000;

  // Without a record every conversion answers 0.
  PrmPropLib() = default;
  explicit PrmPropLib(const YParameterProperties& record);
  virtual ~PrmPropLib() = default;

  std::int32_t toStep(float value) const;
  float toValue(std::int32_t step) const;

  std::int32_t getSteps() const { return steps; }
  bool isSwitch() const { return hasRecord && (record.properties.flags & kVstParameterIsSwitch) != 0; }
  const YParameterProperties& getRecord() const { return record; }

private:
  YParameterProperties record{};
  bool hasRecord = false;
  std::int32_t steps = 0;
};
