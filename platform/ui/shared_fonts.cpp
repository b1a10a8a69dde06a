/*
 * Builds the four shared fonts once, on the first call, and hands out references into that array.
 * Message and status fonts fall through to the plain 13-point dialog font.
 */
#include "platform/ui/shared_fonts.h"

#include <array>

#include "platform/juce/font_substitution.h"

namespace platform::ui {
namespace {

juce::Font make(shared_font which) {
  switch (which) {
    case shared_font::caption:
      return {substitute_font_name("MS Shell Dlg"), 13.0f, juce::Font::bold};
    case shared_font::fixed:
      return {substitute_font_name("Courier New"), 16.0f, juce::Font::plain};
    case shared_font::message:
    case shared_font::status:
      break;
  }
  return {substitute_font_name("MS Shell Dlg"), 13.0f, juce::Font::plain};
}

}  // namespace

const juce::Font& font_of(shared_font which) {
  // Kept to the end of the process: windows may draw while statics go.
  static auto* fonts = new std::array<juce::Font, 4>{make(shared_font::message), make(shared_font::caption),
                                                     make(shared_font::status), make(shared_font::fixed)};
  // Indexing by the enumerator's value relies on the array being built in declaration order:
  // message 0, caption 1, status 2, fixed 3.
  return (*fonts)[static_cast<std::size_t>(which)];
}

}  // namespace platform::ui
