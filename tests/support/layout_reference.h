// The editor window as its artwork composes it, for the editor's picture
// tests (drawn headless or captured from a real window): the layout's
// background, in the full layout the tab bar's indicators and buttons, the
// VU section's face, glass and buttons, the signal bar, the empty amp and
// cabinet sections and the tuner page, each at the place the layout gives;
// the floor, amp and cabinet sections with parts, any other shown page, the
// VU needle, the tuner's lit lamps and the texts, meters and knobs masked.
// Message thread only.
#pragma once

#include "plugin/editor/GuiMain.h"
#include "tests/support/reference_picture.h"

namespace yelt::test {

// The editor's current layout, with the tab and the VU buttons as they are.
ReferencePicture composedLayout(GuiMain& editor);
// A picture of another origin (a screenshot) as a JUCE image.
juce::Image rgbImage(int width, int height, const std::vector<std::uint8_t>& rgb);

}  // namespace yelt::test
