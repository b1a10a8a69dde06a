// The amplifier section over the scripted controller with the installed
// TestAmp panel: its pictures (the empty amplifier, the panel centred on
// black, greyed while the stored patch is shown), the drawing thread's
// repaints, gestures on a knob in place, the amplifier's own drag, removal
// and the drop rows.
#include <memory>

#include <gtest/gtest.h>

#include "plugin/core/foundation/YCursors.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/hub/QOVToolTip.h"
#include "plugin/editor/AssignerDropComponent.h"
#include "plugin/editor/ColourMatrix.h"
#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/QovDragDescriptions.h"
#include "plugin/editor/QovJuce_TypeIcon.h"
#include "plugin/editor/SectionAmp.h"
#include "plugin/editor/TrashCan.h"
#include "tests/plugin/editor/section_gestures.h"
#include "tests/plugin/editor/section_panels.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/pixel_probes.h"
#include "tests/support/reference_picture.h"

namespace {

namespace cmd = InstCommand;
using sectiontest::kCtrlLeft;
using sectiontest::kLeft;
using sectiontest::mouseAt;
using yelt::test::pixel;

const juce::ModifierKeys kRight{juce::ModifierKeys::rightButtonModifier};
// The 120 x 80 TestAmp panel centred in 554 x 208, its knob 16 x 16 at (10, 10).
const juce::Point<int> kPanelCorner{217, 64};
// The panel's corner is centred: (554 - 120) / 2 = 217 and (208 - 80) / 2 = 64. The knob point
// adds 10 for the knob's offset and 8 for half its 16-pixel size, so (217 + 18, 64 + 18) = (235,
// 82), the knob's centre.
const juce::Point<int> kKnob{kPanelCorner.x + 18, kPanelCorner.y + 18};
// (20, 20) lies left of and above the panel's corner at (217, 64), so a press there hits no
// control and a drag from it moves the amplifier itself.
const juce::Point<int> kBesideThePanel{20, 20};

// Each test gets a 554 x 208 section, the size of the empty amplifier picture, inside a 600 x 300
// editor, so snapshots can be compared pixel for pixel with that artwork.
class AmpSection : public sectiontest::SectionPanels {
protected:
  AmpSection() {
    // The cursor singleton is made before the section and deleted in the destructor only after it.
    YLazySingleton<YCursors>::getInstance();
    amp = std::make_unique<SectionAmp>(link);
    editor.setSize(600, 300);
    editor.addAndMakeVisible(*amp);
    amp->setBounds(0, 0, 554, 208);
  }
  ~AmpSection() override {
    // The section is destroyed before the tooltip and cursor singletons it works with are deleted.
    amp.reset();
    YLazySingleton<QOVToolTip>::deleteInstance();
    YLazySingleton<YCursors>::deleteInstance();
  }

  // Shows TestAmp and waits for its first full drawing.
  TypeUI& showTestAmp() {
    // Slot 1 of parts is the panel the scripted controller hands back; the empty-section test
    // shows the section asks for it with argument 1.
    TypeUI* panel = panelOf("TestAmp", NetListItem::amplifier);
    parts[1] = panel;
    // The repaint count is taken before the refresh, so waiting for one more message proves a
    // drawing that followed this refresh rather than an earlier one.
    const std::size_t drawn = messagesOf(InstContMesId::repaintAmp);
    amp->refreshFromController();
    EXPECT_TRUE(waitForMessages(InstContMesId::repaintAmp, drawn + 1));
    return *panel;
  }
  juce::Image snapshot() { return amp->createComponentSnapshot(amp->getLocalBounds(), false); }
  int gain(TypeUI& panel) { return panel.getItem().getParamStep(0, true); }
  void press(juce::Point<int> at, juce::ModifierKeys mods = kLeft) { amp->mouseDown(mouseAt(*amp, at, mods)); }
  // A drag event with the press where the gesture began.
  void drag(juce::Point<int> from, juce::Point<int> to, juce::ModifierKeys mods = kLeft) {
    // The last argument is true only when the pointer has left the press point.
    amp->mouseDrag(yelt::test::mouseEventAt(to.toFloat(), mods, from.toFloat(), amp.get(), from != to));
  }

  std::unique_ptr<SectionAmp> amp;
};

TEST_F(AmpSection, WithoutAnAmplifierItShowsTheEmptyPictureGreyedWhileInactiveAndDragsNothing) {
  // A refresh with no panel in slot 1 asks the controller exactly once for the amplifier's panel
  // and shows the empty picture unchanged.
  amp->refreshFromController();
  ASSERT_EQ(link.commandsNumbered(cmd::getAmpModelTypeUI).size(), 1u);
  EXPECT_EQ(link.commandsNumbered(cmd::getAmpModelTypeUI)[0].a, 1);
  const juce::Image empty = EditorArtwork::image(SectionAmp::kEmptyAmpPicture);
  ASSERT_EQ(empty.getBounds(), juce::Rectangle<int>(0, 0, 554, 208));
  EXPECT_EQ(yelt::test::largestDifference(snapshot(), empty.convertedToFormat(juce::Image::ARGB)), 0);

  amp->setInactive(1);
  amp->refreshFromController();
  EXPECT_TRUE(amp->isGreyed());
  // The artwork is turned to RGB for the colour matrix, then back to ARGB to match the snapshot's
  // format, so an exact match means the section tints by the same matrix.
  juce::Image tinted = empty.convertedToFormat(juce::Image::RGB);
  applyColourMatrix(tinted, 554, 208);
  EXPECT_EQ(yelt::test::largestDifference(snapshot(), tinted.convertedToFormat(juce::Image::ARGB)), 0);

  amp->setInactive(0);
  // Active again and still empty, a press and drag must neither start a drag nor send dragStart.
  press({100, 100});
  drag({100, 100}, {200, 150});
  EXPECT_FALSE(amp->isDragging());
  EXPECT_EQ(messagesOf(InstContMesId::dragStart), 0u);
}

TEST_F(AmpSection, ThePanelIsCentredOnBlackAndDrawnByTheThread) {
  TypeUI& panel = showTestAmp();
  EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(kPanelCorner.x, kPanelCorner.y, 120, 80));
  const juce::Image shown = snapshot();
  EXPECT_EQ(pixel(shown, 5, 5), juce::Colours::black);
  // Point (277, 124) is inside the panel, so it shows the panel's own colour rather than the black
  // around it.
  EXPECT_EQ(pixel(shown, kPanelCorner.x + 60, kPanelCorner.y + 60), juce::Colour(0xffaa3300));
  EXPECT_FALSE(amp->isGreyed());
  // Against the panel's background from its archive at the centred place on
  // black; the knob's own picture is not pinned here.
  yelt::test::ReferencePicture expected(554, 208);
  expected.draw(panel.getBackgroundImage(), kPanelCorner.x, kPanelCorner.y);
  ASSERT_EQ(panel.getNumControls(), 1);
  // The knob's bounds are masked, so only the background placed at (217, 64) is compared.
  expected.mask(panel.getControl(0)->getBounds());
  EXPECT_TRUE(yelt::test::matchesReference(shown, expected, 0, 1.0));
}

TEST_F(AmpSection, AKnobTurnsInPlaceAndIsRedrawn) {
  TypeUI& panel = showTestAmp();
  const int before = gain(panel);
  const juce::Colour drawnBefore = pixel(amp->getAmpImage(), kKnob.x, kKnob.y);
  const std::size_t repaints = messagesOf(InstContMesId::repaintAmp);
  press(kKnob);
  // A 120-pixel drag upward from the knob must raise its step and mark the patch edited.
  drag(kKnob, kKnob.translated(0, -120));
  amp->mouseUp(mouseAt(*amp, kKnob.translated(0, -120)));
  EXPECT_GT(gain(panel), before);
  EXPECT_GT(controller.patchEditedMarks, 0);
  ASSERT_TRUE(waitForMessages(InstContMesId::repaintAmp, repaints + 1));
  // The knob's new frame reaches the off-screen picture.
  for (int i = 0; i < 100 && pixel(amp->getAmpImage(), kKnob.x, kKnob.y) == drawnBefore; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The off-screen picture is polled for up to 100 x 10 ms, since the thread draws the knob's new
  // frame after the repaint message arrives.
  EXPECT_NE(pixel(amp->getAmpImage(), kKnob.x, kKnob.y), drawnBefore);
  EXPECT_EQ(messagesOf(InstContMesId::dragStart), 0u) << "a knob gesture is no amplifier drag";
}

TEST_F(AmpSection, AControlKeyPressCapturesTheKnobWithoutDraggingIt) {
  TypeUI& panel = showTestAmp();
  press(kKnob, kCtrlLeft);
  // The value is read after the control press, so only the drag's effect on the captured knob is
  // checked.
  const int afterPress = gain(panel);
  drag(kKnob, kKnob.translated(0, -120), kCtrlLeft);
  EXPECT_EQ(gain(panel), afterPress);
  EXPECT_FALSE(amp->isDragging()) << "the captured knob keeps the amplifier from being dragged";
}

TEST_F(AmpSection, DraggingTheAmplifierStartsAndAnExitEndsIt) {
  TypeUI& panel = showTestAmp();
  press(kBesideThePanel);
  drag(kBesideThePanel, {300, 150});
  ASSERT_TRUE(amp->isDragging());
  ASSERT_NE(amp->getDragComponent(), nullptr);
  EXPECT_EQ(amp->getDragComponent()->getSourceComponent(), amp.get());
  // The drag component is half the section: 554 / 2 = 277 and 208 / 2 = 104.
  EXPECT_EQ(amp->getDragComponent()->getWidth(), 277);
  EXPECT_EQ(amp->getDragComponent()->getHeight(), 104);
  EXPECT_EQ(messagesOf(InstContMesId::dragStart), 1u);
  // Leaving the section ends the drag and sends exactly one dragEnd.
  amp->mouseExit(mouseAt(*amp, {600, 150}));
  EXPECT_FALSE(amp->isDragging());
  EXPECT_EQ(messagesOf(InstContMesId::dragEnd), 1u);

  // An exit also lets go of a captured knob: a later drag moves no knob.
  press(kKnob);
  // The value is read after the press and before the exit, so any later change would come from the
  // drag.
  const int held = gain(panel);
  amp->mouseExit(mouseAt(*amp, {600, 150}));
  drag(kKnob, kKnob.translated(0, -120));
  EXPECT_EQ(gain(panel), held);
}

TEST_F(AmpSection, TheAmplifierDraggedOntoTheTrashCanIsRemoved) {
  showTestAmp();
  press(kBesideThePanel);
  drag(kBesideThePanel, {300, 150});
  ASSERT_TRUE(amp->isDragging());
  TrashCan can;
  const juce::DragAndDropTarget::SourceDetails details(QovDragDescription::fromAmp, amp->getDragComponent(), {5, 5});
  ASSERT_TRUE(can.isInterestedInDragSource(details));
  can.itemDragEnter(details);
  EXPECT_EQ(amp->getDragComponent()->getCursorKind(), 0);
  // The answer is set and slot 1 emptied before the drop, so the refresh that follows the removal
  // finds no panel.
  link.answer(cmd::removeAmpModelItems, cmd::kSuccess);
  parts[1] = nullptr;
  // Records are cleared so only the drop's commands are compared: removal, a fresh panel request,
  // then the edit mark.
  link.clearRecords();
  can.itemDropped(details);
  EXPECT_EQ(link.commandNumbers(), (std::vector<int>{cmd::removeAmpModelItems, cmd::getAmpModelTypeUI, cmd::markPatchEdited}));
  EXPECT_EQ(amp->getAmpPanel(), nullptr);
  amp->mouseUp(mouseAt(*amp, {300, 150}));
  EXPECT_EQ(messagesOf(InstContMesId::dragEnd), 1u);
}

TEST_F(AmpSection, NoDragStartsWhileTheStoredPatchIsShown) {
  showTestAmp();
  amp->setInactive(1);
  press(kBesideThePanel);
  drag(kBesideThePanel, {300, 150});
  EXPECT_FALSE(amp->isDragging());
  EXPECT_EQ(messagesOf(InstContMesId::dragStart), 0u);
}

TEST_F(AmpSection, ARightDoubleClickRemovesTheAmplifierOnlyWhileActive) {
  showTestAmp();
  link.answer(cmd::removeAmpModelItems, cmd::kSuccess);
  const auto doubleClick = [this] { amp->mouseDoubleClick(mouseAt(*amp, {100, 100}, kRight)); };
  // While the stored patch is shown, a right double-click sends no removal.
  amp->setInactive(1);
  doubleClick();
  EXPECT_TRUE(link.commandsNumbered(cmd::removeAmpModelItems).empty());

  amp->setInactive(0);
  amp->mouseDoubleClick(mouseAt(*amp, {100, 100}, kLeft));
  EXPECT_TRUE(link.commandsNumbered(cmd::removeAmpModelItems).empty()) << "left double-click";
  link.clearRecords();
  parts[1] = nullptr;
  doubleClick();
  EXPECT_EQ(link.commandNumbers(), (std::vector<int>{cmd::removeAmpModelItems, cmd::getAmpModelTypeUI, cmd::markPatchEdited}));
  EXPECT_EQ(link.commandsNumbered(cmd::removeAmpModelItems)[0].a, 1);
  EXPECT_EQ(amp->getAmpPanel(), nullptr);
  // Once the panel is gone, the off-screen picture again shows the empty artwork at (528, 176).
  EXPECT_EQ(pixel(amp->getAmpImage(), 528, 176), pixel(EditorArtwork::image(SectionAmp::kEmptyAmpPicture), 528, 176));

  // The drag component's drop on the trash removes it the same way.
  link.clearRecords();
  // With the removal answered as failed, neither a refresh nor an edit mark follows.
  link.answer(cmd::removeAmpModelItems, cmd::kFailure);
  amp->removeDraggedContent();
  EXPECT_EQ(link.commandNumbers(), (std::vector<int>{cmd::removeAmpModelItems})) << "a failed removal stops there";
}

TEST_F(AmpSection, TheHoveredKnobsTooltipFollowsItsValueAfterAChange) {
  auto* tip = YLazySingleton<QOVToolTip>::getInstance();
  TypeUI& panel = showTestAmp();
  amp->mouseMove(mouseAt(*amp, kKnob));
  EXPECT_EQ(tip->getText(), juce::String(panel.getItem().getParamFullText(0)));
  EXPECT_EQ(amp->getMouseCursor(), YLazySingleton<YCursors>::getInstance()->getCursor(0))
      << "outside a layout the cursor is left alone";
  press(kKnob);
  // The step is set to the item's step count so the text must differ from the one shown on hover.
  panel.getItem().setParamStep(0, panel.getItem().getStepCount(0), true);
  const juce::String changed(panel.getItem().getParamFullText(0));
  ASSERT_NE(tip->getText(), changed);
  // paramsChanged refreshes the knob from the item, and refreshTooltip then takes the new text.
  amp->paramsChanged();
  amp->refreshTooltip();
  EXPECT_EQ(tip->getText(), changed);
  EXPECT_EQ(panel.getControl(0)->getValue(), panel.getItem().getStepCount(0)) << "the knob refreshed from the item";
}

// A catalog item as the catalog section will make it.
std::unique_ptr<QovJuce_TypeIcon> catalogItem(int category, const juce::String& name) {
  // The icon gets no parent; only its category and name matter to the section.
  auto icon = std::make_unique<QovJuce_TypeIcon>(0, nullptr);
  icon->setCategory(category);
  icon->setItemName(name);
  return icon;
}

TEST_F(AmpSection, DropRows) {
  showTestAmp();
  struct Row {
    const char* description;
    int category;  // the catalog item's, -1 for the section's own drag component
    int inactive;
    bool accepted;
    int enterCursor, exitCursor;
    std::vector<int> dropCommands;
  };
  // Catalog categories 0 and 1 are loaded, 2 and 4 refused; while inactive every source is
  // refused; the section's own drag is accepted but sends nothing; cabinet and effect drags are
  // refused.
  const Row rows[] = {
      {QovDragDescription::fromCatalog, 0, 0, true, 0, 5, {cmd::loadCombination, cmd::markPatchEdited}},
      {QovDragDescription::fromCatalog, 1, 0, true, 0, 5, {cmd::loadCombination, cmd::markPatchEdited}},
      {QovDragDescription::fromCatalog, 2, 0, false, 5, 5, {}},
      {QovDragDescription::fromCatalog, 4, 0, false, 5, 5, {}},
      {QovDragDescription::fromCatalog, 0, 1, false, 5, 5, {}},
      {QovDragDescription::fromAmp, -1, 0, true, 0, 5, {}},
      {QovDragDescription::fromAmp, -1, 1, false, 5, 5, {}},
      {QovDragDescription::fromCab, -1, 0, false, 5, 5, {}},
      {QovDragDescription::fromEfx, -1, 0, false, 5, 5, {}},
  };
  juce::String loaded;
  // The handler keeps the name handed over as data, so each accepted catalog drop can be checked
  // to load TestAmp.
  link.answer(cmd::loadCombination, [&loaded](int, int, void* data) {
    loaded = *static_cast<const juce::String*>(data);
    return cmd::kSuccess;
  });
  for (const Row& row : rows) {
    SCOPED_TRACE(juce::String(row.description) + " category " + juce::String(row.category) + " inactive " +
                 juce::String(row.inactive));
    amp->setInactive(row.inactive);
    link.clearRecords();
    auto icon = catalogItem(row.category, "TestAmp");
    DnDCompAmpContent own(*amp);
    // Category -1 picks the section's own drag content instead of a catalog icon.
    Qov_DragAndDropComponent* source = row.category >= 0 ? static_cast<Qov_DragAndDropComponent*>(icon.get()) : &own;
    // Starting each source at cursor 5 makes the enter's change to 0 and the exit's return to 5
    // visible.
    source->setCursorKind(5);
    const juce::DragAndDropTarget::SourceDetails details(row.description, source, {100, 100});
    ASSERT_EQ(amp->isInterestedInDragSource(details), row.accepted);
    if (row.accepted) {
      amp->itemDragEnter(details);
      EXPECT_EQ(source->getCursorKind(), row.enterCursor);
      amp->itemDragExit(details);
      EXPECT_EQ(source->getCursorKind(), row.exitCursor);
      amp->itemDropped(details);
    }
    EXPECT_EQ(link.commandNumbers(), row.dropCommands);
    if (!row.dropCommands.empty()) {
      // The combination is loaded with argument 1, the same slot used to request the panel.
      EXPECT_EQ(link.commandsNumbered(cmd::loadCombination)[0].a, 1);
      EXPECT_EQ(loaded, "TestAmp");
    }
  }
}

TEST_F(AmpSection, AnAssignDragWantsAControlOfTheEffectStageUnderThePointer) {
  showTestAmp();
  AssignerDropComponent assignment(nullptr, 4, 3, &link, 1);
  const juce::DragAndDropTarget::SourceDetails overKnob(QovDragDescription::fromAssigner, &assignment, kKnob);
  const juce::DragAndDropTarget::SourceDetails beside(QovDragDescription::fromAssigner, &assignment, kBesideThePanel);
  ASSERT_TRUE(amp->isInterestedInDragSource(overKnob));
  amp->itemDragMove(overKnob);
  // Over the knob the cursor shows 0; beside the panel it returns to 5, and leaving the section
  // also leaves it at 5.
  EXPECT_EQ(assignment.getCursorKind(), 0);
  amp->itemDragMove(beside);
  EXPECT_EQ(assignment.getCursorKind(), 5);
  amp->itemDragExit(overKnob);
  EXPECT_EQ(assignment.getCursorKind(), 5);

  link.clearRecords();
  amp->itemDropped(beside);
  // A drop where no control lies asks nothing of the assigner; over the knob it asks once.
  EXPECT_TRUE(link.commandsNumbered(cmd::getAssigner).empty()) << "no control there";
  amp->itemDropped(overKnob);
  EXPECT_EQ(link.commandsNumbered(cmd::getAssigner).size(), 1u) << "the knob's parameter is handed to the assigner";
}

}  // namespace
