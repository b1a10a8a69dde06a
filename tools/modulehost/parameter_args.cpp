/*
 * Splits INDEX=VALUE at the first '=' and parses each side with std::from_chars, which must
 * consume it whole: "3=0.25" gives {3, 0.25f}, while "3=", "=0.5", "3x=0.5" and "3=1.5" are
 * refused.
 */
#include "tools/modulehost/parameter_args.h"

#include <charconv>
#include <cmath>

namespace yelt::modulehost {

std::optional<ParameterSetting> parseParameterSetting(std::string_view text) {
  const auto equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0 || equals + 1 == text.size()) return std::nullopt;
  const std::string_view indexText = text.substr(0, equals);
  const std::string_view valueText = text.substr(equals + 1);

  std::int32_t index = 0;
  auto [indexEnd, indexError] = std::from_chars(indexText.data(), indexText.data() + indexText.size(), index);
  if (indexError != std::errc() || indexEnd != indexText.data() + indexText.size() || index < 0) return std::nullopt;

  double value = 0.0;
  auto [valueEnd, valueError] = std::from_chars(valueText.data(), valueText.data() + valueText.size(), value,
                                                 std::chars_format::fixed);
  if (valueError != std::errc() || valueEnd != valueText.data() + valueText.size()) return std::nullopt;
  // Range checked in double before the cast to float.
  if (!std::isfinite(value) || value < 0.0 || value > 1.0) return std::nullopt;
  return ParameterSetting{index, static_cast<float>(value)};
}

}  // namespace yelt::modulehost
