// Command-line parameter settings: INDEX=VALUE with VALUE in 0..1.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace yelt::modulehost {

struct ParameterSetting {
  std::int32_t index;
  float value;
};

// Decimal index, '=', a finite decimal value in 0..1; nothing else.
std::optional<ParameterSetting> parseParameterSetting(std::string_view text);

}  // namespace yelt::modulehost
