/*
 * Builds the editor's three layouts over a background picture and places GuiMain's sections in
 * each at fixed pixel bounds. placeSections first removes all children, so each section moves from
 * the previous layout to the new one. A section the editor lacks is skipped. Only LayoutAll gives
 * the tab pages bounds, and GuiMain adds the page it shows.
 */
#include "plugin/editor/Layout.h"

#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/GuiMain.h"
#include "plugin/editor/QOVComponent.h"
#include "plugin/editor/SectionTab.h"
#include "plugin/editor/SectionVU.h"

Layout::Layout(GuiMain& editor, EditorControllerLink& instanceController, const juce::String& backgroundName, int width,
               int height)
    : owner(editor), controller(instanceController), background(EditorArtwork::image(backgroundName)) {
  // The size matches the layout's background picture, for example 944 x 672 for LayoutAll.
  setSize(width, height);
}

void Layout::paint(juce::Graphics& g) { g.drawImageAt(background, 0, 0); }

void Layout::place(juce::Component* section, juce::Rectangle<int> bounds) {
  if (!section) return;
  section->setBounds(bounds);
  // addAndMakeVisible takes a component away from its previous parent, so a section belongs to one
  // layout at a time.
  addAndMakeVisible(section);
}

LayoutAll::LayoutAll(GuiMain& editor, EditorControllerLink& instanceController)
    : Layout(editor, instanceController, "layout_all.jpg", 944, 672) {}

void LayoutAll::placeSections() {
  // Clearing also drops any page that was shown, so each new placement starts with no page.
  removeAllChildren();
  place(owner.getAmp(), {355, 51, 554, 208});
  place(owner.getCabi(), {372, 278, 383, 161});
  place(owner.getFloor(), {35, 455, 878, 212});
  place(owner.getSignal(), {345, 0, 599, 46});
  place(owner.getTab(), {35, 2, 298, 45});
  place(owner.getVU(), {778, 253, 144, 199});
  // The pages get their bounds here; GuiMain::showTabPage adds the one shown.
  for (auto* page : {owner.getCatalog(), owner.getTuner(), owner.getAssigner(), owner.getPatch()})
    if (page) page->setBounds(pageArea());
}

LayoutNarrow::LayoutNarrow(GuiMain& editor, EditorControllerLink& instanceController)
    : Layout(editor, instanceController, "layout_narrow.jpg", 624, 672) {}

void LayoutNarrow::placeSections() {
  removeAllChildren();
  place(owner.getAmp(), {34, 51, 554, 208});
  place(owner.getCabi(), {52, 278, 383, 161});
  place(owner.getFloor(), {30, 455, 561, 212});
  place(owner.getSignal(), {24, 0, 599, 46});
  place(owner.getVU(), {457, 253, 144, 199});
}

LayoutMin::LayoutMin(GuiMain& editor, EditorControllerLink& instanceController)
    : Layout(editor, instanceController, "layout_min.jpg", 599, 47) {}

void LayoutMin::placeSections() {
  removeAllChildren();
  // The signal bar fills the 599-wide strip; the strip is one pixel taller than the bar.
  place(owner.getSignal(), {0, 0, 599, 46});
}
