// The look of the signal bar's texts (the patch name, the CPU load): bold
// "Arial", orange on black, not editable, no keyboard focus.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

void styleSignalBarLabel(juce::Label& label, float height, juce::Justification justification);
