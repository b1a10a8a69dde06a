#pragma once
// Small text helpers shared by the plug-in core.

#include <juce_core/juce_core.h>

// The pieces between separators, empty pieces included; a text without the
// separator gives one piece.
juce::StringArray splitString(juce::juce_wchar separator, const juce::String& text);
