/*
 * Name checks are handed to common::is_safe_name, while toFileNamePart rewrites the text one
 * character at a time.
 */
#include "plugin/core/foundation/YNames.h"

#include "common/name_validator.h"

bool isSafeName(const juce::String& name) { return common::is_safe_name(name.toStdString()); }

juce::String toFileNamePart(const juce::String& text) {
  juce::String result;
  for (auto p = text.getCharPointer(); !p.isEmpty(); ++p) {
    const auto c = *p;
    result += (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) ? juce::juce_wchar('_') : c;
  }
  // A result of only dots would name the folder itself or its parent, so "." becomes "_" and ".."
  // becomes "__".
  if (result == "." || result == "..") return juce::String::repeatedString("_", result.length());
  return result;
}
