// The amp and cabinet sections on a real processor: a combination file of
// the test's own pairs TestAmp with TestCabi and TestMic; loading it through
// the amplifier section's catalog drop fills the patch, the sections show
// the real panels (the amplifier drawn by its thread, repainted through the
// controller's message 7), a knob turned in place changes the module's
// parameter, PLUS moves the real microphone nearer, the amplifier dragged
// onto the floor's trash can leaves the patch, and a right double-click
// takes cabinet and microphone out.
#include <gtest/gtest.h>

#include "plugin/core/foundation/QovJuce_CombiXml.h"
#include "plugin/core/graph/TypeLib.h"
#include "plugin/core/panels/TypeUICabi.h"
#include "plugin/core/panels/TypeUIMic.h"
#include "plugin/editor/AssignerDropComponent.h"
#include "plugin/editor/GuiMain.h"
#include "plugin/editor/GuiMainFactory.h"
#include "plugin/editor/QovDragDescriptions.h"
#include "plugin/editor/QovJuce_TypeIcon.h"
#include "plugin/editor/SectionAmp.h"
#include "plugin/editor/SectionCabi.h"
#include "plugin/editor/SectionFloor.h"
#include "tests/plugin/dsp_main_fixture.h"
#include "tests/plugin/editor/processor_editor.h"
#include "tests/plugin/editor/section_gestures.h"
#include "tests/support/pixel_probes.h"
#include "tests/support/synthetic_mouse.h"

namespace dsptest {
namespace {

constexpr const char* kCombinations = R"(<?xml version="1.0" encoding="UTF-8"?>
<Qov_combi>
  <amp_set>
    <amp>TestAmp<cabi>TestCabi</cabi><mic>TestMic</mic></amp>
  </amp_set>
</Qov_combi>
)";

class AmpCabinetRoad : public ProcessorEditor {
protected:
  AmpCabinetRoad() : ProcessorEditor({"TestAmp", "TestCabi", "TestMic"}, kCombinations) {}
  SectionAmp& amp() { return *static_cast<SectionAmp*>(editor->getAmp()); }
  SectionCabi& cabi() { return *static_cast<SectionCabi*>(editor->getCabi()); }
  std::string ampModel() { return ampModelOf(*processor); }
  // The combination's amplifier model, as a catalog drop on the amplifier
  // section loads it.
  void loadTheAmplifierModel() {
    QovJuce_TypeIcon catalogAmp(0, nullptr);
    catalogAmp.setCategory(0);
    catalogAmp.setItemName("TestAmp");
    amp().itemDropped({QovDragDescription::fromCatalog, &catalogAmp, {100, 100}});
    pumpMessages(100);  // the controller's refresh of every section
  }
  // Pumps the message loop until the amplifier's picture shows that colour
  // at the point (at most 5 s).
  bool ampShows(juce::Point<int> at, juce::Colour colour) {
    for (int i = 0; i < 100; ++i) {
      pumpMessages(50);
      if (yelt::test::pixel(amp().createComponentSnapshot(amp().getLocalBounds(), false), at.x, at.y) == colour) return true;
    }
    return false;
  }

};

TEST_F(AmpCabinetRoad, TheSectionsShowEditAndRemoveTheRealAmplifierModel) {
  ASSERT_NE(editor, nullptr);
  QovJuce_TypeIcon catalogAmp(0, nullptr);
  catalogAmp.setCategory(0);
  catalogAmp.setItemName("TestAmp");
  const juce::DragAndDropTarget::SourceDetails drop(QovDragDescription::fromCatalog, &catalogAmp, {100, 100});
  ASSERT_TRUE(amp().isInterestedInDragSource(drop));
  amp().itemDropped(drop);
  EXPECT_EQ(ampModel(), "TestAmp/TestCabi/TestMic");
  pumpMessages(100);  // the controller's refresh of every section

  // The amplifier panel centred on black, drawn by the section's thread.
  TypeUI* panel = amp().getAmpPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->getItem().getTypeName(), "TestAmp");
  ASSERT_EQ(panel->getNumControls(), 1) << panel->getBounds().toString();
  const juce::Point<int> knob = panel->getControl(0)->getBounds().getCentre();
  EXPECT_TRUE(ampShows(panel->getBounds().getCentre().translated(20, 20), juce::Colour(0xffaa3300)));
  EXPECT_TRUE(ampShows({5, 5}, juce::Colours::black));

  // A knob turned in place reaches the module.
  auto& item = static_cast<TypeLib&>(panel->getItem());
  const float before = item.getEffect()->getParameter(0);
  amp().mouseDown(sectiontest::mouseAt(amp(), knob));
  amp().mouseDrag(yelt::test::mouseEventAt(knob.translated(0, -100).toFloat(), sectiontest::kLeft, knob.toFloat(), &amp()));
  amp().mouseUp(sectiontest::mouseAt(amp(), knob.translated(0, -100)));
  EXPECT_GT(item.getEffect()->getParameter(0), before);

  // The cabinet and the microphone, PLUS bringing the microphone nearer.
  ASSERT_NE(cabi().getCabPanel(), nullptr);
  ASSERT_NE(cabi().getMicPanel(), nullptr);
  EXPECT_EQ(cabi().getCabinetBounds(), juce::Rectangle<int>(182, 91, 456, 410));
  const int distance = cabi().getDistance();
  sectiontest::click(cabi().getPlusButton());
  EXPECT_EQ(cabi().getDistance(), distance - 1);

  // The amplifier dragged: the controller's message 17 shows the floor's
  // trash can, a drop there removes the amplifier, message 18 hides it.
  auto& floor = *static_cast<SectionFloor*>(editor->getFloor());
  const juce::Point<int> beside{5, 5};
  amp().mouseDown(sectiontest::mouseAt(amp(), beside));
  amp().mouseDrag(yelt::test::mouseEventAt({200.0f, 150.0f}, sectiontest::kLeft, beside.toFloat(), &amp(), true));
  ASSERT_TRUE(amp().isDragging());
  pumpMessages(100);
  EXPECT_TRUE(floor.getTrashCan().isShown());
  floor.getTrashCan().itemDropped({QovDragDescription::fromAmp, amp().getDragComponent(), {5, 5}});
  amp().mouseUp(sectiontest::mouseAt(amp(), {200, 150}));
  pumpMessages(100);
  EXPECT_FALSE(floor.getTrashCan().isShown());
  EXPECT_EQ(ampModel(), "-/TestCabi/TestMic");
  EXPECT_EQ(amp().getAmpPanel(), nullptr);

  // A right double-click takes cabinet and microphone out of the patch.
  const juce::ModifierKeys right(juce::ModifierKeys::rightButtonModifier);
  cabi().mouseDoubleClick(sectiontest::mouseAt(cabi(), {20, 20}, right));
  EXPECT_EQ(ampModel(), "-/-/-");
  EXPECT_EQ(cabi().getCabPanel(), nullptr);
  EXPECT_EQ(cabi().getMicPanel(), nullptr);
  pumpMessages(100);
}

// An assignment dropped on the cabinet section binds, through the
// instance's own assigner, the microphone's distance (parameter 1) in the
// upper half and its place (parameter 2) in the lower half.
TEST_F(AmpCabinetRoad, AnAssignmentOnTheCabinetBindsTheMicrophonesDistanceAboveAndItsPlaceBelow) {
  ASSERT_NE(editor, nullptr);
  loadTheAmplifierModel();
  ASSERT_NE(cabi().getMicPanel(), nullptr);
  // One switch each: the assigner refuses a second slot of one controller
  // with the same target.
  constexpr int kH621 = 1;
  juce::Component row;
  const struct {
    int controller, y, param;
  } drops[] = {{1, 0, 1}, {2, 79, 1}, {3, 80, 2}, {4, 160, 2}};
  for (const auto& drop : drops) {
    AssignerDropComponent assignment(&row, drop.controller, 1, processor->getController(), kH621);
    const juce::DragAndDropTarget::SourceDetails at(QovDragDescription::fromAssigner, &assignment, {190, drop.y});
    ASSERT_TRUE(cabi().isInterestedInDragSource(at));
    cabi().itemDragMove(at);
    EXPECT_EQ(assignment.getCursorKind(), 0) << drop.y;
    cabi().itemDropped(at);
    const AssignInfo info =
        processor->getAssigner()->getAssignInfos(kH621)[static_cast<std::size_t>(drop.controller * Assigner::kSlots + 1)];
    EXPECT_EQ(info.param, drop.param) << "dropped at y " << drop.y << " of 161";
    EXPECT_EQ(info.targetItem, &cabi().getMicPanel()->getItem()) << drop.y;
    EXPECT_EQ(info.kind, AssignInfo::kCabinetOrMic) << drop.y;
  }
}

}  // namespace
}  // namespace dsptest
