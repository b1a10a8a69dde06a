/*
 * Splitting and byte-to-text helpers.
 */
#include "plugin/core/YStrings.h"

#include <limits>

juce::StringArray splitString(juce::juce_wchar separator, const juce::String& text) {
  juce::StringArray pieces;
  int start = 0;
  for (;;) {
    const int at = text.indexOfChar(start, separator);
    if (at < 0) break;
    pieces.add(text.substring(start, at));
    start = at + 1;
  }
  // The last piece is added after the loop, so "a,,b" gives three pieces and "a," ends with an
  // empty one.
  pieces.add(text.substring(start));
  return pieces;
}

juce::String textFromBytes(const void* data, size_t size) {
  // JUCE takes the length as an int, so larger sizes give empty text.
  if (size > static_cast<size_t>(std::numeric_limits<int>::max())) return {};
  return juce::String::createStringFromData(data, static_cast<int>(size));
}
