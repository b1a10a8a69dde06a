// The controls that only show a parameter and take no mouse input.
#pragma once

#include "plugin/core/panels/CtrlBase.h"

// A lamp ("Led", kind 1): with "OnIfNotMin" lit for every value above 0,
// else frame maxFrame x value / steps.
class Led : public CtrlBase {
public:
  explicit Led(const ControlDescription& described) : CtrlBase(led, described, 1), onIfNotMin(described.onIfNotMin != 0) { enabled = false; }
  std::int64_t frameIndex() const override { return onIfNotMin ? clampFrame(value > 0 ? 1 : 0) : valueFrame(); }

private:
  bool onIfNotMin;
};

// A picture of the value ("ImgPrm", kind 5).
class ImgPrm : public CtrlBase {
public:
  explicit ImgPrm(const ControlDescription& described) : CtrlBase(image, described, 0) { enabled = false; }
  std::int64_t frameIndex() const override { return valueFrame(); }
};

// A toggle's lamp ("LedT", kind 8): lit while the value is its "ParamOfIndex".
class ToggleLed : public CtrlBase {
public:
  explicit ToggleLed(const ControlDescription& described) : CtrlBase(toggle, described, 1), paramOfIndex(described.paramOfIndex) { enabled = false; }
  std::int64_t frameIndex() const override { return clampFrame(value == paramOfIndex ? 1 : 0); }
  void setParamOfIndex(std::int32_t index) { paramOfIndex = index; }
  std::int32_t getParamOfIndex() const { return paramOfIndex; }

private:
  std::int32_t paramOfIndex;
};
