/*
 * Maps a description's "Type" string to the constructor of its control class through a fixed
 * table. The first exact match returns a newly allocated control, and an unknown type gives null.
 */
#include "plugin/core/panels/CtrlFactory.h"

#include <string_view>

#include "plugin/core/panels/KeyCtrlBase.h"
#include "plugin/core/panels/Knob.h"
#include "plugin/core/panels/Lamps.h"
#include "plugin/core/panels/YSlider.h"

namespace {

// There is one instance per control class, so the table can hold plain function pointers.
template <class Control>
CtrlBase* make(const ControlDescription& described) {
  return new Control(described);
}

struct ControlType {
  std::string_view type;
  CtrlBase* (*make)(const ControlDescription&);
};

constexpr ControlType kControlTypes[] = {
    {"Knob", make<Knob>},         {"Led", make<Led>},       {"PushKey", make<FootSW>},     {"Slider", make<YSlider>},
    {"LedSlider", make<YLedSlider>}, {"ImgKey", make<ImgKey>}, {"ImgPrm", make<ImgPrm>},    {"LedT", make<ToggleLed>},
    {"Toggle", make<ToggleSW>},   {"Tap", make<YTap>},      {"IncKey", make<IncKey>},      {"NInputKey", make<TimeInputBtn>},
};

}  // namespace

CtrlBase* CtrlFactory::create(const ControlDescription& described) {
  // This is a linear scan, and names that differ only in case do not match.
  for (const ControlType& row : kControlTypes)
    if (row.type == described.type) return row.make(described);
  return nullptr;
}
