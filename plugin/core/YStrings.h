#pragma once
// Small text helpers shared by the plug-in core.

#include <juce_core/juce_core.h>

// The pieces between separators, empty pieces included; a text without the
// separator gives one piece.
juce::StringArray splitString(juce::juce_wchar separator, const juce::String& text);

// Text from bytes read from outside (files, archives): UTF-8 when valid (a
// byte-order mark is dropped), otherwise each byte as one character. JUCE's
// fromUTF8 must never see such bytes: it reads past the end of a truncated
// multi-byte sequence.
juce::String textFromBytes(const void* data, size_t size);
