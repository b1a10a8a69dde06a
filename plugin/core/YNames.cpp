/*
 * Checks and builds single path components. Slashes, backslashes and control characters (below
 * 0x20, or 0x7f) make a name unsafe, and toFileNamePart turns each of them into '_'.
 */
#include "plugin/core/YNames.h"

namespace {

bool isUnsafeCharacter(juce::juce_wchar c) { return c == '/' || c == '\\' || c < 0x20 || c == 0x7f; }

}  // namespace

bool isSafeName(const juce::String& name) {
  if (name.isEmpty() || name == "." || name == "..") return false;
  for (auto p = name.getCharPointer(); !p.isEmpty(); ++p)
    if (isUnsafeCharacter(*p)) return false;
  return true;
}

juce::String toFileNamePart(const juce::String& text) {
  juce::String result;
  for (auto p = text.getCharPointer(); !p.isEmpty(); ++p) result += isUnsafeCharacter(*p) ? juce::juce_wchar('_') : *p;
  // "." or ".." would name a folder, so they become "_" or "__".
  if (result == "." || result == "..") return juce::String::repeatedString("_", result.length());
  return result;
}
