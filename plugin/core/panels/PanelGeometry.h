// Positions and sizes read from a type description come from an archive:
// they are kept within what a screen can show, so that moving a panel never
// overflows and no image is made larger than a screen.
#pragma once

#include <algorithm>
#include <cstdint>

#include <juce_graphics/juce_graphics.h>

namespace panelgeometry {

inline constexpr std::int32_t kMaxPosition = 1 << 16;
inline constexpr std::int32_t kMaxSize = 4096;

inline std::int32_t position(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -kMaxPosition, kMaxPosition)); }
inline std::int32_t size(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, kMaxSize)); }
inline juce::Rectangle<int> rectangle(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
  return {position(x), position(y), size(w), size(h)};
}

}  // namespace panelgeometry
