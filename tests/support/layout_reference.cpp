/*
 * Builds the picture the editor's current layout should show, from the artwork files the editor
 * itself draws with. composedLayout picks the background by comparing the shown layout with the
 * editor's layouts, then, for each section whose parent is that layout, draws its pictures at the
 * section's position plus fixed offsets. Toggle states are read from the live buttons, so the
 * reference follows their current state; areas whose content moves, or that hold text, are masked
 * instead. Helpers cover the signal bar, the empty amp and cabinet, and the tuner page, and
 * rgbImage turns packed RGB bytes into a JUCE image.
 */
#include "tests/support/layout_reference.h"

#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/Layout.h"
#include "plugin/editor/QOVComponent.h"
#include "plugin/editor/SectionAmp.h"
#include "plugin/editor/SectionCabi.h"
#include "plugin/editor/SectionSignal.h"
#include "plugin/editor/SectionTab.h"
#include "plugin/editor/SectionTuner.h"
#include "plugin/editor/SectionVU.h"

namespace yelt::test {
namespace {

// onOff("fold_s", true) gives "fold_s_on.png".
juce::String onOff(const char* picture, bool on) { return juce::String(picture) + (on ? "_on.png" : "_off.png"); }

// Searches direct children only; the first Button with that name decides, and none found reads as
// off.
bool isOn(juce::Component& parent, const char* buttonName) {
  for (auto* child : parent.getChildren())
    if (child->getName() == buttonName)
      if (auto* button = dynamic_cast<juce::Button*>(child)) return button->getToggleState();
  return false;
}

// The signal bar: its buttons, the CPU meter's back and frame and the logo
// over the layout's background; the texts, the meters' bars and the knobs
// masked.
void drawSignalBar(ReferencePicture& expected, SectionSignal& bar) {
  using EditorArtwork::image;
  // Sections are drawn only when parented to the shown layout, so their positions are already in
  // the reference picture's coordinates.
  const auto at = bar.getPosition();
  const auto place = [&](const juce::Image& picture, int x, int y) { expected.draw(picture, at.x + x, at.y + y); };
  const auto fold = [&](const char* name, bool on) {
    return image(onOff(name, on)).rescaled(24, 21, juce::Graphics::mediumResamplingQuality);
  };
  // The fold buttons are rescaled to 24 by 21 first; the pickup picture below is numbered (next +
  // 2) % 3, so next pickup 0 shows pickup_2.png and 1 shows pickup_0.png.
  place(fold("fold_v", isOn(bar, "foldButtonV")), 3, 23);
  place(fold("fold_s", isOn(bar, "foldButtonS")), 3, 2);
  // The pickup selector passes the bar's bottom.
  expected.drawPart(image("pickup_" + juce::String((bar.getNextPickup() + 2) % 3) + ".png"), {0, 0, 77, 29},
                    at + juce::Point<int>(99, 17));
  place(image(onOff("input_source", isOn(bar, "inputSourceL"))), 39, 18);
  place(image(onOff("input_source", isOn(bar, "inputSourceR"))), 68, 18);
  place(image(onOff("input_source", isOn(bar, "inputSourceStereo"))), 68, 34);
  // The area is filled black and then masked, so whatever is drawn there is not compared.
  expected.fill(juce::Rectangle<int>(177, 6, 192, 14) + at, juce::Colours::black);
  expected.mask(juce::Rectangle<int>(177, 6, 192, 14) + at);
  place(image("cpu_back.png"), 466, 12);
  place(image("cpu_frame.png"), 472, 17);
  expected.mask(juce::Rectangle<int>(472, 18, 27, 10) + at);  // the load's bar
  expected.mask(juce::Rectangle<int>(473, 28, 28, 10) + at);  // its text
  place(image("logo.png"), 510, 1);
  // Each moving area is shifted by the bar's position before it is masked.
  for (const juce::Rectangle<int> moving : {juce::Rectangle<int>(205, 28, 70, 10), juce::Rectangle<int>(322, 28, 70, 10),
                                            juce::Rectangle<int>(397, 5, 32, 34), juce::Rectangle<int>(434, 5, 32, 34)})
    expected.mask(moving + at);
}

// The amp and cabinet sections without their parts show their empty
// pictures, the room scaled into the cabinet's place; with a part, or
// tinted while inactive, they are masked.
void drawEmptyAmpAndCabinet(ReferencePicture& expected, GuiMain& editor, Layout* shown) {
  // Skipped unless the section is a SectionAmp currently parented to the shown layout.
  if (auto* amp = dynamic_cast<SectionAmp*>(editor.getAmp()); amp && amp->getParentComponent() == shown) {
    // Only an active amp without a panel shows the empty picture; a panel or any nonzero inactive
    // value masks the whole section.
    if (!amp->getAmpPanel() && amp->getInactive() == 0)
      expected.draw(EditorArtwork::image(SectionAmp::kEmptyAmpPicture), amp->getX(), amp->getY());
    else
      expected.mask(amp->getBounds());
  }
  if (auto* cabi = dynamic_cast<SectionCabi*>(editor.getCabi()); cabi && cabi->getParentComponent() == shown) {
    if (!cabi->getCabPanel() && !cabi->getMicPanel() && cabi->getInactive() == 0) {
      // The room picture is stretched over its full source rectangle to the section's width and
      // height in a blank image, which is then drawn at the section's place.
      const juce::Image room = EditorArtwork::image(SectionCabi::kEmptyCabinetPicture);
      juce::Image scaled(juce::Image::RGB, cabi->getWidth(), cabi->getHeight(), true);
      juce::Graphics g(scaled);
      g.drawImage(room, 0, 0, scaled.getWidth(), scaled.getHeight(), 0, 0, room.getWidth(), room.getHeight());
      expected.draw(scaled, cabi->getX(), cabi->getY());
    } else {
      expected.mask(cabi->getBounds());
    }
  }
}

// numbered("tuner_note_", 7) gives "tuner_note_07.png"; indexes of 100 or more keep all their
// digits.
juce::String numbered(const char* stem, int index) { return stem + juce::String(index).paddedLeft('0', 2) + ".png"; }

// The tuner page: its background, the lamps' arc, the note (or the string)
// shown with the arrows its lamp lights, and its buttons; the lit lamps
// (moving) and the texts masked.
void drawTunerPage(ReferencePicture& expected, SectionTuner& tuner) {
  using EditorArtwork::image;
  const auto at = tuner.getPosition();
  const auto place = [&](const juce::String& picture, int x, int y) { expected.draw(image(picture), at.x + x, at.y + y); };
  place("tuner_back.png", 0, 0);
  place("tuner_lamp_arc.png", 53, 57);
  // The flat arrow lights for segments 0 to 10 and the sharp arrow for 10 to 20, so segment 10
  // lights both; any other segment lights neither.
  const int segment = tuner.getLamps().getSegment();
  // kNoNote means no pitch: the no-note picture, both arrows off and the lamp arc left unmasked.
  const bool pitch = tuner.getNote() != SectionTuner::kNoNote;
  if (!pitch)
    place("tuner_no_note.png", 153, 121);
  else if (tuner.getMode().isStringMode())
    place(numbered("tuner_string_", tuner.getString()), 153, 121);
  else
    place(numbered("tuner_note_", tuner.getNote()), 153, 121);
  place(pitch && segment >= 0 && segment <= 10 ? "tuner_flat_on.png" : "tuner_flat_off.png", 96, 124);
  place(pitch && segment >= 10 && segment <= 20 ? "tuner_sharp_on.png" : "tuner_sharp_off.png", 225, 124);
  // Pairs each button picture with its offset in the page; the two flat toggles follow their live
  // state.
  const struct {
    juce::String picture;
    int x, y;
  } buttons[] = {{"tuner_down.png", 109, 255},
                 {"tuner_up.png", 199, 255},
                 {"tuner_down.png", 109, 326},
                 {"tuner_up.png", 199, 326},
                 {onOff("tuner_bb", isOn(tuner, "doubleFlat")), 109, 290},
                 {onOff("tuner_b", isOn(tuner, "flat")), 199, 290}};
  for (const auto& button : buttons) place(button.picture, button.x, button.y);
  if (pitch) expected.mask(juce::Rectangle<int>(54, 57, 237, 35) + at);  // the lamps over the arc
  expected.mask(juce::Rectangle<int>(140, 270, 60, 14) + at);            // the mode's name
  expected.mask(juce::Rectangle<int>(145, 340, 50, 14) + at);            // the reference pitch
}

}  // namespace

ReferencePicture composedLayout(GuiMain& editor) {
  using EditorArtwork::image;
  Layout* shown = editor.getCurrentLayout();
  // Any layout other than the full and narrow ones falls back to the minimal background.
  const char* background = shown == editor.getLayout(GuiMain::layoutAll)      ? "layout_all.jpg"
                           : shown == editor.getLayout(GuiMain::layoutNarrow) ? "layout_narrow.jpg"
                                                                              : "layout_min.jpg";
  ReferencePicture expected(shown->getWidth(), shown->getHeight());
  expected.draw(image(background), 0, 0);
  if (SectionTab* tab = editor.getTab(); tab->getParentComponent() == shown) {
    const auto at = tab->getPosition();
    // The arrays run in tab order: tab i's indicator goes at indicators[i] and its button at
    // buttons[i], and only the current tab's pair uses the _on pictures.
    const int indicators[] = {27, 98, 164, 236}, buttons[] = {17, 86, 155, 225};
    const char* names[] = {"tab_catalog", "tab_tuner", "tab_assigner", "tab_patch"};
    // The indicators start a row above the bar, which clips it.
    for (int i = 0; i < 4; ++i)
      expected.drawPart(image(onOff("tab_indicator", i == tab->getCurrentTab())), {0, 1, 23, 19},
                        at + juce::Point<int>(indicators[i], 0));
    for (int i = 0; i < 4; ++i) expected.draw(image(onOff(names[i], i == tab->getCurrentTab())), at.x + buttons[i], at.y + 15);
  }
  // The face and glass are drawn first, then the buttons as toggled, then the needle's area is
  // masked.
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
  if (auto* bar = dynamic_cast<SectionSignal*>(editor.getSignal()); bar && bar->getParentComponent() == shown)
    drawSignalBar(expected, *bar);
  drawEmptyAmpAndCabinet(expected, editor, shown);
  auto* page = editor.getShownPage();
  if (auto* tuner = dynamic_cast<SectionTuner*>(page); tuner && tuner->getParentComponent() == shown) {
    drawTunerPage(expected, *tuner);
    // Clearing page keeps the loop below from masking the tuner page that was just drawn.
    page = nullptr;
  }
  // The floor and any other shown page are masked whole; a null page is skipped.
  for (auto* standIn : {editor.getFloor(), page})
    if (standIn && standIn->getParentComponent() == shown) expected.mask(standIn->getBounds());
  return expected;
}

// rgb holds width * height * 3 bytes row by row; pixel (2, 1) of a width-4 image starts at byte (1
// * 4 + 2) * 3 = 18.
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
