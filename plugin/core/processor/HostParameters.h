#pragma once
// The nine host parameters: their names, the control event each one stands
// for, the value mapping to 0..127, and the way back from a control event to
// a parameter (reflection to the host). Pure functions, any thread.

#include <array>
#include <string_view>

namespace HostParameters {

enum class Mapping { switchValue, pedal };

struct Parameter {
  std::string_view name;
  int eventKind;   // control event kind
  int eventIndex;  // control event index
  Mapping mapping;
};

inline constexpr int kCount = 9;
inline constexpr int kFootSwitchKind = 2;
inline constexpr std::array<Parameter, kCount> kTable = {{
    {"M9vFS", 5, 0, Mapping::switchValue},
    {"M9vFP", 4, 0, Mapping::pedal},
    {"P3.4eFS1", 2, 0, Mapping::switchValue},
    {"P3.4eFS2", 2, 1, Mapping::switchValue},
    {"P3.4eFS3", 2, 2, Mapping::switchValue},
    {"P3.4eFS4", 2, 3, Mapping::switchValue},
    {"P3.4eFS5", 2, 4, Mapping::switchValue},
    {"P3.4ePSW", 3, 0, Mapping::switchValue},
    {"P3.4ePDL", 1, 0, Mapping::pedal},
}};

// A host value as it is stored: within 0..1, NaN as 0.
float clampValue(float value);

// The control value (0..127) of a stored value of parameter `index` (0..8).
int mapValue(int index, float value);

// The parameter a control event is reflected to, or -1 for none (foot
// switches 0..4 only; the other kinds have one parameter each).
int parameterForEvent(int kind, int index);

}  // namespace HostParameters
