#pragma once
// Names that come from outside input (type names in patch records, image and
// archive entry names) are checked here before they become part of a path.

#include <juce_core/juce_core.h>

// True when the name is one plain path component: not empty, not "." or "..",
// without "/", "\" or control characters.
bool isSafeName(const juce::String& name);

// The name with path separators and control characters replaced by "_", for
// text such as the user name that becomes part of a file name.
juce::String toFileNamePart(const juce::String& text);
