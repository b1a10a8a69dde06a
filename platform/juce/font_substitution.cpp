/*
 * Maps a short table of font names to substitutes, comparing without regard to case, and routes
 * typeface lookups through that table. A font whose name is unmapped goes to the default lookup as
 * it is. Otherwise a renamed copy goes, so the caller's font is never changed.
 */
#include "platform/juce/font_substitution.h"

namespace platform {
namespace {

struct font_pair {
  const char* windows_name;
  const char* linux_name;
};

constexpr font_pair substitutes[] = {
    {"Arial", "Liberation Sans"},
    {"MS Shell Dlg", "Liberation Sans"},
    {"MS Shell Dlg 2", "Liberation Sans"},
    {"Courier New", "Liberation Mono"},
};

}  // namespace

juce::String substitute_font_name(const juce::String& windows_name) {
  for (const auto& pair : substitutes) {
    if (windows_name.equalsIgnoreCase(pair.windows_name)) return pair.linux_name;
  }
  return windows_name;
}

juce::Typeface::Ptr typeface_for_font(const juce::Font& font) {
  const auto name = substitute_font_name(font.getTypefaceName());
  if (name == font.getTypefaceName()) return juce::Font::getDefaultTypefaceForFont(font);
  juce::Font mapped(font);
  mapped.setTypefaceName(name);
  return juce::Font::getDefaultTypefaceForFont(mapped);
}

juce::Typeface::Ptr font_mapping_look_and_feel::getTypefaceForFont(const juce::Font& font) {
  return typeface_for_font(font);
}

}  // namespace platform
