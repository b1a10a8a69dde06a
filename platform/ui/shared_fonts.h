#pragma once
// The fonts every window of the layer draws with: the system's message,
// caption and status fonts and a 16-pixel "Courier New", each made on first
// use with its Windows name mapped through platform::substitute_font_name.
// Main thread.

#include <juce_graphics/juce_graphics.h>

namespace platform::ui {

enum class shared_font { message, caption, status, fixed };

const juce::Font& font_of(shared_font which);

}  // namespace platform::ui
