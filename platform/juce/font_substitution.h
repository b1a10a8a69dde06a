#pragma once
// The one place where the Windows font names that the plug-in and the
// programs ask for become the metric-compatible Liberation fonts that Debian
// installs ("Arial" and "MS Shell Dlg" to "Liberation Sans", "Courier New" to
// "Liberation Mono"). Every look-and-feel of ours derives from
// font_mapping_look_and_feel, so each font lookup passes through here.

#include <juce_gui_basics/juce_gui_basics.h>

namespace platform {

// The Linux font name for a Windows one; other names come back unchanged.
juce::String substitute_font_name(const juce::String& windows_name);

// The typeface for a font, with its name substituted.
juce::Typeface::Ptr typeface_for_font(const juce::Font& font);

class font_mapping_look_and_feel : public juce::LookAndFeel_V4 {
 public:
  juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;
};

}  // namespace platform
