// The records that commands take through their pointer argument: the wire
// record of commands 17 to 21 (built by the floor), the catalog query of
// command 69, and (from its own header) the external control of command 70.
// Plain values on the caller's stack; no threads of their own.
#pragma once

#include <cstdint>

#include <juce_core/juce_core.h>

#include "plugin/core/controller/ExternalCtrl.h"

// Commands 17 and 18 read both halves; 19 to 21 only the destination half
// and the flag. Positions: 0 the chain input, 101 the chain output, 1..n a
// panel of the chain. Direction 1 an input jack (or the output bar), 2 an
// output jack (or the input bar).
struct WireEnds {
  enum Direction : std::int32_t { input = 1, output = 2 };
  std::int32_t sourcePosition = 0;
  std::int32_t sourcePin = 0;
  std::int32_t sourceDirection = 0;
  std::int32_t destinationPosition = 0;
  std::int32_t destinationPin = 0;
  std::int32_t destinationDirection = 0;
  std::uint8_t flag = 0;
};

// Command 69: name is set to the catalog's display name of type.
struct CatalogNameQuery {
  juce::String type;
  juce::String name;
};
