// Ids by which the probe module reports which of its operations ran.
#pragma once

#include <cstdint>

namespace probe {
enum : std::int32_t {
  destructor = 100,
  dispatcher,
  setSampleRate,
  setBlockSize,
  processReplacing,
  processDoubleReplacing,
  setParameter,
  getParameter,
  getAeffect,
  getParameterProperties,
  getNumInputPins,
  getNumOutputPins,
  getInputPinFormat,
  getOutputPinFormat,
  getInputPinChannel,
  getOutputPinChannel,
  getChainInputChannel,
  setListener,
  getParameterDisplayForValue,
  getTypeFlag,
  setTapTime,
};
}  // namespace probe
