// The floor's small drop targets: the trash can's highlight and cursor
// rules, its drop reaching the drag component (also when the removal
// throws), and the jack bars handing events and wire ends to their floor
// in the floor's coordinates.
#include <gtest/gtest.h>

#include <stdexcept>

#include "plugin/editor/DnDSectionContent.h"
#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/IOBar.h"
#include "plugin/editor/QovDragDescriptions.h"
#include "plugin/editor/TrashCan.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/pixel_probes.h"

namespace {

using Details = juce::DragAndDropTarget::SourceDetails;

// Wraps the description in a var as the drag source would, with the drag position defaulting to
// the origin when a test does not care where the drop lands.
Details details(const char* description, juce::Component* source, juce::Point<int> at = {}) {
  return Details(juce::var(description), source, at);
}

// Counts each removal request before it may throw, so a failing removal is still counted; the drop
// test relies on this when it expects two removals after the second drop throws.
struct Owner : DnDContentOwner {
  void removeDraggedContent() override {
    ++removals;
    if (failing) throw std::runtime_error("removal failed");
  }
  int removals = 0;
  bool failing = false;
};

// Draws the component at scale 1 over its own bounds with the clip flag off, giving the image that
// the pixel probes read.
juce::Image painted(juce::Component& component) {
  return component.createComponentSnapshot(component.getLocalBounds(), false, 1.0f);
}

TEST(TrashCan, TakesTheSectionsDragsOnlyAndHighlightsWhileOneHovers) {
  TrashCan can;
  Owner owner;
  DnDCompAmpContent amp(owner);
  // Each drag description paired with the can's expected answer; the last entry is a mixed-case
  // near miss and is refused, so matching is exact and not by prefix.
  const struct {
    const char* description;
    bool interested;
  } cases[] = {{QovDragDescription::fromCatalog, true}, {QovDragDescription::fromAmp, true},
               {QovDragDescription::fromCab, true},     {QovDragDescription::fromEfx, true},
               {QovDragDescription::fromJack, true},    {QovDragDescription::fromAssigner, false},
               {QovDragDescription::table, false},      {"QOV_DND_FROM_amp", false}};
  for (const auto& c : cases) EXPECT_EQ(can.isInterestedInDragSource(details(c.description, &amp)), c.interested) << c.description;

  // The amplifier and cabinet drags show the arrow over the can and "not
  // allowed" once they leave; the floor's drags keep their own cursor.
  amp.setCursorKind(5);
  can.itemDragEnter(details(QovDragDescription::fromAmp, &amp));
  EXPECT_TRUE(can.isHighlighted());
  EXPECT_EQ(amp.getCursorKind(), 0);
  can.itemDragExit(details(QovDragDescription::fromAmp, &amp));
  EXPECT_FALSE(can.isHighlighted());
  EXPECT_EQ(amp.getCursorKind(), 5);
  // An effect drag gets the same enter and exit pair, yet its cursor kind stays at 1 throughout.
  amp.setCursorKind(1);
  can.itemDragEnter(details(QovDragDescription::fromEfx, &amp));
  can.itemDragExit(details(QovDragDescription::fromEfx, &amp));
  EXPECT_EQ(amp.getCursorKind(), 1);
  // A source that is no drag component changes nothing but the highlight.
  juce::Component stranger;
  can.itemDragEnter(details(QovDragDescription::fromAmp, &stranger));
  EXPECT_TRUE(can.isHighlighted());
}

// The highlight is dropped before the removal result matters: in the second round the exception
// leaves itemDropped, yet the count reaches 2 and the can is no longer highlighted.
TEST(TrashCan, ADropAsksTheDragComponentToRemoveAndTheHighlightGoesEvenWhenThatFails) {
  TrashCan can;
  Owner owner;
  DnDCompCabContent cab(owner);
  can.itemDragEnter(details(QovDragDescription::fromCab, &cab));
  can.itemDropped(details(QovDragDescription::fromCab, &cab));
  EXPECT_EQ(owner.removals, 1);
  EXPECT_FALSE(can.isHighlighted());

  owner.failing = true;
  can.itemDragEnter(details(QovDragDescription::fromCab, &cab));
  EXPECT_THROW(can.itemDropped(details(QovDragDescription::fromCab, &cab)), std::runtime_error);
  EXPECT_EQ(owner.removals, 2);
  EXPECT_FALSE(can.isHighlighted());
}

// The bounds match the artwork's 36 x 43 size checked below, so the probe at (18, 20) compares the
// same pixel in the snapshot and in each picture.
TEST(TrashCan, PaintsItsPictureOnlyWhileShownAndTheHighlightedOneUnderADrag) {
  TrashCan can;
  can.setBounds(0, 0, 36, 43);
  const juce::Image normal = EditorArtwork::image("trash_can.png");
  const juce::Image over = EditorArtwork::image("trash_can_over.png");
  ASSERT_TRUE(normal.isValid() && over.isValid());
  EXPECT_EQ(normal.getBounds(), juce::Rectangle<int>(0, 0, 36, 43));
  // Before setShown the snapshot is fully transparent at the probe.
  EXPECT_EQ(yelt::test::pixel(painted(can), 18, 20).getAlpha(), 0) << "hidden";
  can.setShown(true);
  EXPECT_LE(yelt::test::colourDifference(yelt::test::pixel(painted(can), 18, 20), yelt::test::pixel(normal, 18, 20)), 2);
  Owner owner;
  DnDCompAmpContent amp(owner);
  can.itemDragEnter(details(QovDragDescription::fromAmp, &amp));
  EXPECT_LE(yelt::test::colourDifference(yelt::test::pixel(painted(can), 18, 20), yelt::test::pixel(over, 18, 20)), 2);
  // Guards the previous check: the two pictures differ by more than 16 at the probe, while the
  // match allows 2, so the highlighted snapshot cannot pass by showing the normal picture.
  EXPECT_GT(yelt::test::colourDifference(yelt::test::pixel(normal, 18, 20), yelt::test::pixel(over, 18, 20)), 16);
  EXPECT_EQ(can.getName(), "TrashCan");
}

// Writes each call as "kind:position/mouseDownPosition " into one string, so a single comparison
// checks the order of calls and both coordinates.
struct BarRecorder : IOBarListener {
  void barMouseExit(IOBar* bar, const juce::MouseEvent& e) override { note("exit", bar, e); }
  void barMouseDown(IOBar* bar, const juce::MouseEvent& e) override { note("down", bar, e); }
  void barMouseDrag(IOBar* bar, const juce::MouseEvent& e) override { note("drag", bar, e); }
  void barMouseUp(IOBar* bar, const juce::MouseEvent& e) override { note("up", bar, e); }
  void barMouseMove(IOBar* bar, const juce::MouseEvent& e) override { note("move", bar, e); }
  void barItemDropped(IOBar* bar, const juce::String& description, juce::Component* source, juce::Point<int>) override {
    calls += "drop:" + description + " ";
    lastBar = bar;
    lastSource = source;
  }
  void note(const char* what, IOBar* bar, const juce::MouseEvent& e) {
    calls += juce::String(what) + ":" + e.position.toString() + "/" + e.mouseDownPosition.toString() + " ";
    lastBar = bar;
  }
  juce::String calls;
  IOBar* lastBar = nullptr;
  juce::Component* lastSource = nullptr;
};

// The bar sits at x 853 inside the floor, so each forwarded position gains 853 in x and 0 in y:
// (4, 5) becomes 857, 5, and the fixed down position (2, 3) becomes 855, 3.
TEST(IOBar, HandsItsMouseEventsToTheFloorInTheFloorsCoordinates) {
  juce::Component floor;
  floor.setBounds(0, 0, 878, 212);
  IOBar bar;
  floor.addChildComponent(bar);
  bar.setBounds(853, 0, 25, 212);
  const auto event = [&bar](float x, float y) {
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {x, y}, juce::ModifierKeys::leftButtonModifier,
                            1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &bar, &bar, juce::Time(), {2.0f, 3.0f}, juce::Time(), 1, false);
  };
  // With no listener this call is dropped; the expected string below holds only one move, the one
  // made after setListener.
  bar.mouseMove(event(4, 5));  // no listener yet: nothing
  BarRecorder floorSide;
  bar.setListener(&floorSide);
  bar.mouseMove(event(4, 5));
  bar.mouseDown(event(2, 3));
  bar.mouseDrag(event(10, 20));
  bar.mouseUp(event(10, 20));
  bar.mouseExit(event(30, 20));
  EXPECT_EQ(floorSide.calls, "move:857, 5/855, 3 down:855, 3/855, 3 drag:863, 20/855, 3 up:863, 20/855, 3 "
                             "exit:883, 20/855, 3 ");
  EXPECT_EQ(floorSide.lastBar, &bar);
  EXPECT_EQ(bar.getName(), "TrashCan");
}

TEST(IOBar, TakesOnlyWireEndsAndHandsTheirDropToTheFloor) {
  IOBar bar;
  BarRecorder floorSide;
  bar.setListener(&floorSide);
  Owner owner;
  DnDCompAmpContent wire(owner);
  EXPECT_TRUE(bar.isInterestedInDragSource(details(QovDragDescription::fromJack, &wire)));
  for (const char* other : {QovDragDescription::fromEfx, QovDragDescription::fromCatalog, QovDragDescription::fromAmp,
                            QovDragDescription::fromAssigner})
    EXPECT_FALSE(bar.isInterestedInDragSource(details(other, &wire))) << other;
  // A drop with any description other than a wire end is not forwarded, so the log stays empty.
  bar.itemDropped(details(QovDragDescription::fromEfx, &wire));
  EXPECT_EQ(floorSide.calls, "");
  // The drop position is passed on but not recorded; only the description and the source are
  // checked.
  bar.itemDropped(details(QovDragDescription::fromJack, &wire, {3, 40}));
  EXPECT_EQ(floorSide.calls, "drop:QOV_DND_FROM_JACK ");
  EXPECT_EQ(floorSide.lastSource, &wire);
}

}  // namespace
