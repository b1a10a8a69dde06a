#pragma once
// Files that hold user data are replaced through the shared safe replacement
// (temporary file in the same folder, checked writes, flush, rename).

#include <cstddef>

#include <juce_core/juce_core.h>

namespace common {
class file_io;
}

bool replaceFileSafely(const juce::File& target, const juce::String& utf8Text);
// A byte block; io replaces the system calls (tests make them fail).
bool replaceFileSafely(const juce::File& target, const void* data, std::size_t size, common::file_io* io = nullptr);

// Writes an element tree as an XML file with a UTF-8 declaration.
bool writeXmlFileSafely(const juce::XmlElement& root, const juce::File& target);
