#pragma once
// Replaces files that hold user data without a moment where the file is
// missing or half written: the data goes to a temporary file in the same
// folder, every write is checked, the file is flushed and then renamed over
// the old one. On failure the old file stays and the temporary is removed.

#include <cstddef>

#include <juce_core/juce_core.h>

bool replaceFileSafely(const juce::File& target, const void* data, size_t size);
bool replaceFileSafely(const juce::File& target, const juce::String& utf8Text);

// Writes an element tree as an XML file with a UTF-8 declaration.
bool writeXmlFileSafely(const juce::XmlElement& root, const juce::File& target);
