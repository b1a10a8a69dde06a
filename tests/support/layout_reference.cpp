#include "tests/support/layout_reference.h"

#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/Layout.h"
#include "plugin/editor/QOVComponent.h"
#include "plugin/editor/SectionTab.h"
#include "plugin/editor/SectionVU.h"

namespace yelt::test {
namespace {

juce::String onOff(const char* picture, bool on) { return juce::String(picture) + (on ? "_on.png" : "_off.png"); }

}  // namespace

ReferencePicture composedLayout(GuiMain& editor) {
  using EditorArtwork::image;
  Layout* shown = editor.getCurrentLayout();
  const char* background = shown == editor.getLayout(GuiMain::layoutAll)      ? "layout_all.jpg"
                           : shown == editor.getLayout(GuiMain::layoutNarrow) ? "layout_narrow.jpg"
                                                                              : "layout_min.jpg";
  ReferencePicture expected(shown->getWidth(), shown->getHeight());
  expected.draw(image(background), 0, 0);
  if (SectionTab* tab = editor.getTab(); tab->getParentComponent() == shown) {
    const auto at = tab->getPosition();
    const int indicators[] = {27, 98, 164, 236}, buttons[] = {17, 86, 155, 225};
    const char* names[] = {"tab_catalog", "tab_tuner", "tab_assigner", "tab_patch"};
    // The indicators start a row above the bar, which clips it.
    for (int i = 0; i < 4; ++i)
      expected.drawPart(image(onOff("tab_indicator", i == tab->getCurrentTab())), {0, 1, 23, 19},
                        at + juce::Point<int>(indicators[i], 0));
    for (int i = 0; i < 4; ++i) expected.draw(image(onOff(names[i], i == tab->getCurrentTab())), at.x + buttons[i], at.y + 15);
  }
  if (SectionVU* vu = editor.getVU(); vu->getParentComponent() == shown) {
    const auto at = vu->getPosition();
    expected.draw(image("vu_back.png"), at.x, at.y);
    expected.draw(image("vu_overlay.png"), at.x, at.y);
    expected.draw(image(onOff("vu_bypass", vu->getBypass()->getToggleState())), at.x + 5, at.y + 148);
    // The mute button passes the section's right edge, the stored-patch
    // button its bottom.
    expected.drawPart(image(onOff("vu_mute", vu->getMute()->getToggleState())), {0, 0, 70, 28}, at + juce::Point<int>(74, 148));
    expected.drawPart(image(onOff("vu_original", vu->getStored()->getToggleState())), {0, 0, 137, 27},
                      at + juce::Point<int>(6, 172));
    expected.mask({at.x + 25, at.y + 55, 55, 65});
  }
  for (auto* standIn : {editor.getAmp(), editor.getCabi(), editor.getFloor(), editor.getSignal(), editor.getShownPage()})
    if (standIn && standIn->getParentComponent() == shown) expected.mask(standIn->getBounds());
  return expected;
}

juce::Image rgbImage(int width, int height, const std::vector<std::uint8_t>& rgb) {
  juce::Image image(juce::Image::RGB, width, height, false);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
      image.setPixelAt(x, y, juce::Colour(p[0], p[1], p[2]));
    }
  return image;
}

}  // namespace yelt::test
