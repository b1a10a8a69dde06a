#pragma once
// Small text helpers shared by the plug-in core. Pure functions; any thread.

#include <cstddef>
#include <optional>

#include <juce_core/juce_core.h>

// The pieces between separators, empty pieces included; a text without the
// separator gives one piece.
juce::StringArray splitString(juce::juce_wchar separator, const juce::String& text);

// The one way outside bytes (files, archives, XML, the registry, the system)
// become text. A UTF-16 byte-order mark (either order) selects UTF-16;
// otherwise the bytes are UTF-8 and a leading UTF-8 byte-order mark is
// dropped. Only well-formed sequences become characters: each ill-formed one
// (overlong form, surrogate, above U+10FFFF, cut short, stray continuation
// byte) becomes one U+FFFD. The text ends at the first NUL.
//
// JUCE's own conversions (createStringFromData, fromUTF8, String(const char*))
// must never see outside bytes: JUCE counts an ill-formed sequence one way
// and copies it another, so a later operation on such a string (substring,
// fromFirstOccurrenceOf, ...) writes past its buffer.
juce::String textFromBytes(const void* data, size_t size);

// The text of a file name or path as the system holds it, only when the
// bytes are well-formed UTF-8 that the text turns back into unchanged (no
// byte-order mark, no NUL): text made from other bytes would name another
// file. Any thread.
std::optional<juce::String> fileNameText(const char* data, size_t size);

// Text from 8-bit names (patch records store names as Latin-1): each byte is
// the character of that code, so no byte sequence is ill-formed. Ends at the
// first NUL.
juce::String textFromLatin1(const char* data, size_t size);
