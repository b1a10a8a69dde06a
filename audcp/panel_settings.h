#pragma once
// The panel's values under its local-machine key, all REG_DWORD: the main
// window's "x" and "y", the selected list index "page", and the advanced
// windows' positions. A missing position reads -20, and a stored position
// is used only when the point lies on the desktop, so the first start
// leaves the placement to the desktop. Failed reads and writes show
// nothing. Any thread.

#include <cstdint>
#include <optional>

#include <juce_graphics/juce_graphics.h>

namespace audcp {

inline constexpr std::int32_t missing_position = -20;

std::optional<std::uint32_t> read_panel_value(const char* name);
void write_panel_value(const char* name, std::uint32_t value);

// The stored position of a window, each coordinate -20 when missing.
juce::Point<int> stored_position(const char* x_name, const char* y_name);
void store_position(const char* x_name, const char* y_name, juce::Point<int> position);
// The position to move a window to: the stored one when on the desktop.
std::optional<juce::Point<int>> usable_position(juce::Point<int> stored, juce::Rectangle<int> desktop);

}  // namespace audcp
