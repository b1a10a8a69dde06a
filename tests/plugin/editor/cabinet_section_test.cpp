// The cabinet section over the scripted controller with the installed
// TestCabi and TestMic panels: the arithmetic of distance, placement,
// fitting and magnification as tables, then the section: the fitted
// cabinet and the magnified view (probes on the room picture's marks), the
// view rebuilt only when dirty, the microphone dragged, the buttons and the
// wheel, removal, the cabinet's own drag and the drop rows.
#include <memory>

#include <gtest/gtest.h>

#include "plugin/core/foundation/YCursors.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/panels/TypeUICabi.h"
#include "plugin/core/panels/TypeUIMic.h"
#include "plugin/editor/AssignerDropComponent.h"
#include "plugin/editor/CabinetView.h"
#include "plugin/editor/ColourMatrix.h"
#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/QovDragDescriptions.h"
#include "plugin/editor/QovJuce_TypeIcon.h"
#include "plugin/editor/SectionCabi.h"
#include "plugin/editor/TrashCan.h"
#include "tests/plugin/editor/section_gestures.h"
#include "tests/plugin/editor/section_panels.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/fake_pointer.h"
#include "tests/support/pixel_probes.h"
#include "tests/support/reference_picture.h"

namespace {

namespace cmd = InstCommand;
using sectiontest::kLeft;
using sectiontest::mouseAt;
using yelt::test::colourDifference;
using yelt::test::pixel;

// Each row converts a distance to a step, then that step back to a distance. With 16 steps both
// are the same number, even 17. With 100 steps, distance 1 is 6.25 and gives step 6, distance 15
// is 93.75 and gives 94, and -1 gives -5, which comes back as 0. With 1 step halves round up: 7
// gives 0, 8 gives 1, and step 1 comes back as 16.
TEST(CabinetView, DistanceAndStepConvertBothWays) {
  struct Case {
    int steps, distance, step, distanceBack;
  };
  const Case cases[] = {
      {16, 0, 0, 0},     {16, 8, 8, 8},      {16, 16, 16, 16},   {16, 17, 17, 17},  {16, -1, 0, 0},
      {100, 0, 0, 0},    {100, 1, 6, 1},     {100, 8, 50, 8},    {100, 15, 94, 15}, {100, 16, 100, 16},
      {100, -1, -5, 0}, {1, 0, 0, 0},       {1, 7, 0, 0},       {1, 8, 1, 16},     {1, 16, 1, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.steps << " steps, distance " << c.distance);
    EXPECT_EQ(CabinetView::stepOfDistance(c.distance, c.steps), c.step);
    EXPECT_EQ(CabinetView::distanceOfStep(c.step, c.steps), c.distanceBack);
  }
  // A step count of zero or below gives the farthest distance, 16, whatever step is asked for.
  EXPECT_EQ(CabinetView::distanceOfStep(5, 0), 16) << "no steps";
  EXPECT_EQ(CabinetView::distanceOfStep(5, -3), 16);
}

// The source shrinks from the whole 912 by 383 picture toward the area by e = 1 - (distance /
// 16)^2. Its left edge is area.x * e and its width is 912 - (912 - 228) * e, each truncated. At
// distance 8, e is 0.75, so the left edge is 273 * 0.75 = 204.75, giving 204, and the width is 912
// - 513 = 399. At distance 12, e is 1 - 0.5625 = 0.4375.
TEST(CabinetView, TheSourceMovesTowardTheMagnifyAreaAlongASquareLaw) {
  const juce::Rectangle<int> area(273, 182, 228, 136);
  struct Case {
    int distance;
    juce::Rectangle<int> source;
  };
  const Case cases[] = {
      {16, {0, 0, 912, 383}},                                                        // e = 0: the whole picture
      {8, {204, 136, 912 - 513, 383 - 185}},                                         // e = 0.75
      {0, area},                                                                     // e = 1: exactly the area
      {12, {static_cast<int>(273 * 0.4375f), static_cast<int>(182 * 0.4375f), 912 - static_cast<int>(684 * 0.4375f),
            383 - static_cast<int>(247 * 0.4375f)}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CabinetView::sourceRect(912, 383, area, c.distance), c.source) << "distance " << c.distance;
}

// The scale is 912 / 200 = 4.56, truncated per value. The place (40, 20, 100, 90) becomes (182,
// 91, 456, 410), from 182.4, 91.2, 456 and 410.4. The centre (60, 40, 50, 30) becomes (273, 182,
// 228, 136). A room of zero or negative width, or of zero height, leaves both unscaled.
TEST(CabinetView, TheCabinetIsScaledByPictureWidthOverRoomWidthUnlessTheRoomIsEmpty) {
  const juce::Rectangle<int> place(40, 20, 100, 90), centre(60, 40, 50, 30);
  const CabinetView::Fit fitted = CabinetView::fitCabinet({0, 0, 200, 150}, place, centre, 912);
  EXPECT_EQ(fitted.bounds, juce::Rectangle<int>(182, 91, 456, 410));
  EXPECT_EQ(fitted.magnifyArea, juce::Rectangle<int>(273, 182, 228, 136));
  for (const auto room : {juce::Rectangle<int>(0, 0, 0, 150), juce::Rectangle<int>(0, 0, -5, 150), juce::Rectangle<int>(0, 0, 200, 0)}) {
    const CabinetView::Fit kept = CabinetView::fitCabinet(room, place, centre, 912);
    EXPECT_EQ(kept.bounds, place);
    EXPECT_EQ(kept.magnifyArea, centre);
  }
}

// Step 0 sits at x 103, and each pixel beyond it adds 300 / 147 steps, truncated, so 73 pixels
// give 148. Any offset of 146 or more gives 297, and anything left of 103 gives 0.
TEST(CabinetView, ADraggedMicrophoneStaysBetweenTheMargins) {
  // 383 wide: usable 147; a 30-wide panel's middle is x + 15.
  struct Case {
    int x, step;
  };
  for (const Case& c : {Case{103, 0}, Case{-500, 0}, Case{103 + 73, 300 * 73 / 147}, Case{103 + 146, 300 * 146 / 147},
                        Case{103 + 147, 300 * 146 / 147}, Case{2000, 300 * 146 / 147}})
    EXPECT_EQ(CabinetView::placeStepAt(c.x, 30, 383, 300), c.step) << "x " << c.x;
}

// This is the first argument the tests expect both removal and catalog drops to send.
constexpr int kCabinetAndMic = 6;

// Builds a 383 by 161 section inside a 500 by 300 editor over the scripted link. The pointer
// starts at (450, 250) of the editor, outside the section, so tests that need it inside move it
// there first.
class CabiSection : public sectiontest::SectionPanels {
protected:
  CabiSection() {
    // The cursor singleton exists before the section is built, and the destructor resets the
    // section before deleting it, the reverse order.
    YLazySingleton<YCursors>::getInstance();
    cabi = std::make_unique<SectionCabi>(link);
    editor.setSize(500, 300);
    editor.addAndMakeVisible(*cabi);
    cabi->setBounds(0, 0, 383, 161);
    pointer.moveTo(editor, {450, 250});
  }
  ~CabiSection() override {
    cabi.reset();
    YLazySingleton<YCursors>::deleteInstance();
  }
  // Slot 2 holds the cabinet and slot 4 the microphone. The place parameter at step 0 puts the
  // microphone at the left margin, x 103, before the section reads them.
  void showCabinetAndMic() {
    parts[2] = panelOf("TestCabi", NetListItem::cabinet);
    parts[4] = panelOf("TestMic", NetListItem::microphone);
    mic().setParamStep(TypeUIMic::kPlaceParam, 0, true);
    cabi->refreshFromController();
  }
  NetListItem& mic() { return parts[4]->getItem(); }
  // Paints the section straight into a cleared RGB image of its own size. The tests that follow a
  // call find the dirty flag cleared.
  juce::Image painted() {
    juce::Image image(juce::Image::RGB, 383, 161, true);
    juce::Graphics g(image);
    cabi->paint(g);
    return image;
  }
  // Parameter 1 is the distance: the wanted distance goes through stepOfDistance with the
  // microphone's own step count, then the section rereads it.
  void setDistance(int distance) {
    mic().setParamStep(1, CabinetView::stepOfDistance(distance, mic().getStepCount(1)), true);
    cabi->refreshFromController();
  }

  // Stands in for the mouse; where it sits decides whether the section's buttons show.
  yelt::test::FakePointer pointer;
  std::unique_ptr<SectionCabi> cabi;
};

const juce::Colour kCabinetBack(0xff081052);
const juce::Colour kMark(0xffe8e0c8);

TEST_F(CabiSection, TheCabinetIsFittedAndTheViewMagnifiesTowardItsCentre) {
  showCabinetAndMic();
  EXPECT_EQ(cabi->getCabinetBounds(), juce::Rectangle<int>(182, 91, 456, 410));
  EXPECT_EQ(cabi->getMagnifyArea(), juce::Rectangle<int>(273, 182, 228, 136));
  // The microphone sits bottom-aligned at its place between the margins.
  EXPECT_EQ(cabi->getMicPanel()->getBounds(), juce::Rectangle<int>(103, 101, 30, 60));

  setDistance(16);
  juce::Image view = painted();
  // The whole room picture: its first mark at the corner, the cabinet's
  // back where its fitted bounds land, scaled by 383 / 912.
  EXPECT_LT(colourDifference(pixel(view, 2, 2), kMark), 24);
  // At distance 16 the mark at 96 lands near 96 * 383 / 912, about 40.3, so the probe at 43 falls
  // inside it.
  EXPECT_LT(colourDifference(pixel(view, 43, 43), kMark), 24) << "the mark at (96, 96)";
  // The cabinet's fitted 182..638 by 91..501 shrinks to about 76..268 by 38..210, so (250, 100)
  // lies inside it and y 20 lies above it.
  EXPECT_EQ(pixel(view, 250, 100), kCabinetBack);
  EXPECT_NE(pixel(view, 250, 20), kCabinetBack) << "above the cabinet";
  // The microphone's own picture over it.
  EXPECT_EQ(pixel(view, 118, 150), pixel(cabi->getMicPanel()->getBackgroundImage(), 15, 49));

  // At distance 0 the source is the magnify area, 273..501 by 182..318. That lies inside the
  // cabinet's 182..638 by 91..501, so every corner probe shows the cabinet's back.
  setDistance(0);
  // Changing the distance marks the view dirty before anything is painted.
  EXPECT_TRUE(cabi->isViewDirty());
  view = painted();
  // Exactly the centre area, which lies inside the cabinet.
  for (const auto at : {juce::Point<int>(2, 2), juce::Point<int>(380, 2), juce::Point<int>(250, 100), juce::Point<int>(380, 158)})
    EXPECT_EQ(pixel(view, at.x, at.y), kCabinetBack) << at.toString();
}

// The view against pictures composed from the committed room picture and
// the test panels' backgrounds from their archives (TestMic's lamp at (5,
// 5, 8, 8) not pinned): at distance 16 the room with the cabinet's back
// drawn into its fitted bounds, scaled into the section, the microphone
// bottom-aligned at its place; at 0 exactly the magnify area.
TEST_F(CabiSection, TheViewMatchesThePictureComposedFromTheArtworkAtDistances16And0) {
  showCabinetAndMic();
  const juce::Image committed =
      juce::ImageFileFormat::loadFrom(juce::File(YELT_EDITOR_ARTWORK_FOLDER).getChildFile("cab_empty.jpg"));
  // The reference is built at the picture's own 912 by 383, so a picture of another size stops the
  // test here rather than in the pixel match.
  ASSERT_EQ(committed.getBounds(), juce::Rectangle<int>(0, 0, 912, 383));
  const juce::Image cabinetBack = cabi->getCabPanel()->getBackgroundImage();
  const juce::Image micBack = cabi->getMicPanel()->getBackgroundImage();
  ASSERT_EQ(cabinetBack.getBounds(), juce::Rectangle<int>(0, 0, 100, 90));
  ASSERT_EQ(micBack.getBounds(), juce::Rectangle<int>(0, 0, 30, 60));
  yelt::test::ReferencePicture room(912, 383);
  room.draw(committed, 0, 0);
  // The cabinet's 100 by 90 background goes into the same fitted bounds the section reports.
  room.drawScaled(cabinetBack, cabinetBack.getBounds(), {182, 91, 456, 410});
  const juce::Point<int> microphone(103, 101);
  const struct {
    int distance;
    juce::Rectangle<int> source;
  } cases[] = {{16, {0, 0, 912, 383}}, {0, {273, 182, 228, 136}}};
  for (const auto& c : cases) {
    setDistance(c.distance);
    yelt::test::ReferencePicture expected(383, 161);
    expected.drawScaled(room.image(), c.source, {0, 0, 383, 161});
    expected.draw(micBack, microphone.x, microphone.y);
    expected.mask({microphone.x + 5, microphone.y + 5, 8, 8});
    EXPECT_TRUE(yelt::test::matchesReference(painted(), expected)) << "distance " << c.distance;
  }
}

TEST_F(CabiSection, WithoutACabinetTheRoomFillsTheSection) {
  // Only the microphone is present. The first refresh picks it up, and the second reads the
  // distance step set in between.
  parts[4] = panelOf("TestMic", NetListItem::microphone);
  cabi->refreshFromController();
  mic().setParamStep(1, 0, true);
  cabi->refreshFromController();
  ASSERT_EQ(cabi->getDistance(), 0);
  const juce::Image view = painted();
  // At distance 0 the source is the section's own rectangle of the picture.
  const juce::Image room = EditorArtwork::image(SectionCabi::kEmptyCabinetPicture);
  EXPECT_LT(colourDifference(pixel(view, 100, 100), pixel(room, 100, 100)), 8);
  EXPECT_LT(colourDifference(pixel(view, 3, 3), kMark), 24);
}

TEST_F(CabiSection, TheViewIsRebuiltOnlyWhenSomethingChanged) {
  showCabinetAndMic();
  painted();
  // Painting cleared the flag, and a refresh with no change leaves it clear.
  EXPECT_FALSE(cabi->isViewDirty());
  cabi->refreshFromController();
  EXPECT_FALSE(cabi->isViewDirty()) << "nothing changed";

  cabi->setInactive(1);
  cabi->refreshFromController();
  ASSERT_TRUE(cabi->isViewDirty());
  // The cached view is copied while still dirty. Going inactive changes only the greying, so the
  // repaint must equal the colour matrix applied to this same picture.
  const juce::Image before = cabi->getViewImage().createCopy();
  const juce::Image greyed = painted();
  juce::Image expected = before.createCopy();
  applyColourMatrix(expected, 383, 161);
  EXPECT_EQ(yelt::test::largestDifference(greyed, expected), 0);
  EXPECT_FALSE(cabi->isViewDirty());

  // Message 12: the stored place changed elsewhere moves the microphone.
  mic().setParamStep(TypeUIMic::kPlaceParam, mic().getStepCount(TypeUIMic::kPlaceParam), true);
  link.clearRecords();
  cabi->paramsChanged();
  EXPECT_TRUE(cabi->isViewDirty());
  EXPECT_EQ(link.messageIds(), (std::vector<int>{InstContMesId::repaintCab}));
  // At the full place the microphone's middle is 118 + 147, so its left edge is 15 less, 250.
  EXPECT_EQ(cabi->getMicPanel()->getBounds().getX(), 118 + 147 - 15);
}

TEST_F(CabiSection, TheMicrophoneIsDraggedSidewaysWithinItsRange) {
  showCabinetAndMic();
  const int steps = mic().getStepCount(TypeUIMic::kPlaceParam);
  const juce::Point<int> onMic{110, 130};
  // The press lands on the microphone (x 103..133, y 101..161), so the moves that follow drag the
  // microphone and not the cabinet.
  cabi->mouseDown(mouseAt(*cabi, onMic));
  const auto dragTo = [&](int x) {
    cabi->mouseDrag(yelt::test::mouseEventAt(juce::Point<float>(static_cast<float>(x), 130.0f), kLeft, onMic.toFloat(),
                                             cabi.get(), true));
  };
  link.clearRecords();
  // Moving 73 pixels to the right sets the place to steps * 73 / 147 and sends only the edited
  // mark.
  dragTo(110 + 73);
  EXPECT_EQ(mic().getParamStep(TypeUIMic::kPlaceParam, true), steps * 73 / 147);
  EXPECT_EQ(link.commandNumbers(), (std::vector<int>{cmd::markPatchEdited}));
  // Far right stops at 146 of 147 and far left at 0, which puts the panel back at x 103.
  dragTo(5000);
  EXPECT_EQ(mic().getParamStep(TypeUIMic::kPlaceParam, true), steps * 146 / 147);
  dragTo(-5000);
  EXPECT_EQ(mic().getParamStep(TypeUIMic::kPlaceParam, true), 0);
  EXPECT_EQ(cabi->getMicPanel()->getBounds().getX(), 103);
  EXPECT_FALSE(cabi->isDragging()) << "a microphone drag is no cabinet drag";
  cabi->mouseUp(mouseAt(*cabi, onMic));
}

TEST_F(CabiSection, ButtonsShowOnlyWithAMicrophoneWhileActiveAndThePointerInside) {
  // The pointer is inside the section, but there is no microphone yet.
  pointer.moveTo(*cabi, {50, 50});
  cabi->refreshFromController();
  EXPECT_FALSE(cabi->getPlusButton().isVisible()) << "no microphone";
  cabi->mouseWheelMove(mouseAt(*cabi, {50, 50}), juce::MouseWheelDetails{0.0f, -1.0f, false, false, false});
  EXPECT_TRUE(link.commandsNumbered(cmd::markPatchEdited).empty()) << "the wheel does nothing without a microphone";

  showCabinetAndMic();
  EXPECT_TRUE(cabi->getMinusButton().isVisible());
  EXPECT_TRUE(cabi->getPlusButton().isVisible());
  cabi->setInactive(1);
  // Going inactive hides the buttons, and updateButtons reports true.
  EXPECT_TRUE(cabi->updateButtons());
  EXPECT_FALSE(cabi->getPlusButton().isVisible());
  cabi->setInactive(0);
  cabi->updateButtons();
  // x 390 is past the section's 383 width, so this exit counts as leaving.
  pointer.moveTo(*cabi, {390, 50});
  cabi->mouseExit(mouseAt(*cabi, {390, 50}));
  EXPECT_FALSE(cabi->getPlusButton().isVisible());
  pointer.moveTo(*cabi, {10, 10});
  cabi->mouseEnter(mouseAt(*cabi, {10, 10}));
  EXPECT_TRUE(cabi->getPlusButton().isVisible());
  // Leaving through a button, the pointer still inside, keeps them.
  cabi->getPlusButton().mouseExit(mouseAt(cabi->getPlusButton(), {1, 1}));
  EXPECT_TRUE(cabi->getPlusButton().isVisible());
}

TEST_F(CabiSection, PlusAndMinusAndTheWheelMoveTheMicrophone) {
  showCabinetAndMic();
  setDistance(8);
  link.clearRecords();
  // PLUS brings the microphone nearer (8 to 7) and MINUS moves it away. Each click marks the patch
  // edited, three in all.
  sectiontest::click(cabi->getPlusButton());
  EXPECT_EQ(cabi->getDistance(), 7);
  sectiontest::click(cabi->getMinusButton());
  sectiontest::click(cabi->getMinusButton());
  EXPECT_EQ(cabi->getDistance(), 9);
  EXPECT_EQ(link.commandsNumbered(cmd::markPatchEdited).size(), 3u);

  cabi->mouseWheelMove(mouseAt(*cabi, {50, 50}), juce::MouseWheelDetails{0.0f, 1.0f, false, false, false});
  EXPECT_EQ(cabi->getDistance(), 8) << "up is nearer";
  cabi->mouseWheelMove(mouseAt(*cabi, {50, 50}), juce::MouseWheelDetails{0.0f, -1.0f, false, false, false});
  EXPECT_EQ(cabi->getDistance(), 9) << "down is farther";

  // At 0 PLUS sends the end value again and still marks the patch edited.
  setDistance(0);
  link.clearRecords();
  sectiontest::click(cabi->getPlusButton());
  EXPECT_EQ(cabi->getDistance(), 0);
  EXPECT_EQ(mic().getParamStep(1, true), 0);
  EXPECT_EQ(link.commandNumbers(), (std::vector<int>{cmd::markPatchEdited}));

  // While inactive the wheel changes nothing and sends nothing.
  cabi->setInactive(1);
  link.clearRecords();
  cabi->mouseWheelMove(mouseAt(*cabi, {50, 50}), juce::MouseWheelDetails{0.0f, -1.0f, false, false, false});
  EXPECT_EQ(cabi->getDistance(), 0);
  EXPECT_TRUE(link.commandNumbers().empty()) << "inactive";
}

TEST_F(CabiSection, ARightDoubleClickRemovesCabinetAndMicrophoneOnlyWhileActive) {
  showCabinetAndMic();
  link.answer(cmd::removeAmpModelItems, cmd::kSuccess);
  const auto doubleClick = [this] { cabi->mouseDoubleClick(mouseAt(*cabi, {50, 50}, juce::ModifierKeys::rightButtonModifier)); };
  // While inactive the right double click sends nothing.
  cabi->setInactive(1);
  link.clearRecords();
  doubleClick();
  EXPECT_TRUE(link.commandNumbers().empty());

  cabi->setInactive(0);
  // With the parts emptied, the queries after the removal find no cabinet or microphone, so both
  // panels end up null and the buttons hidden.
  parts.clear();
  doubleClick();
  EXPECT_EQ(link.commandNumbers(),
            (std::vector<int>{cmd::removeAmpModelItems, cmd::getAmpModelTypeUI, cmd::getAmpModelTypeUI, cmd::markPatchEdited}));
  EXPECT_EQ(link.commandsNumbered(cmd::removeAmpModelItems)[0].a, kCabinetAndMic);
  EXPECT_EQ(cabi->getCabPanel(), nullptr);
  EXPECT_EQ(cabi->getMicPanel(), nullptr);
  EXPECT_FALSE(cabi->getPlusButton().isVisible());
}

TEST_F(CabiSection, DraggingTheCabinetStartsOffTheMicrophoneAndTheReleaseEndsIt) {
  showCabinetAndMic();
  painted();
  // (300, 60) is right of the microphone's x 103..133, so pressing here starts the cabinet's own
  // drag.
  const juce::Point<int> offMic{300, 60};
  cabi->mouseDown(mouseAt(*cabi, offMic));
  cabi->mouseDrag(yelt::test::mouseEventAt({320.0f, 80.0f}, kLeft, offMic.toFloat(), cabi.get(), true));
  ASSERT_TRUE(cabi->isDragging());
  EXPECT_EQ(cabi->getDragComponent()->getSourceComponent(), cabi.get());
  EXPECT_EQ(cabi->getDragComponent()->getWidth(), 191);
  EXPECT_EQ(link.messageIds(), (std::vector<int>{InstContMesId::dragStart}));
  cabi->mouseUp(mouseAt(*cabi, {320, 80}));
  EXPECT_FALSE(cabi->isDragging());
  EXPECT_EQ(link.messageIds(), (std::vector<int>{InstContMesId::dragStart, InstContMesId::dragEnd}));

  // While inactive the same press and move start no drag and send no message.
  cabi->setInactive(1);
  link.clearRecords();
  cabi->mouseDown(mouseAt(*cabi, offMic));
  cabi->mouseDrag(yelt::test::mouseEventAt({320.0f, 80.0f}, kLeft, offMic.toFloat(), cabi.get(), true));
  EXPECT_FALSE(cabi->isDragging());
  EXPECT_TRUE(link.messageIds().empty());
}

TEST_F(CabiSection, CabinetAndMicrophoneDraggedOntoTheTrashCanAreRemoved) {
  showCabinetAndMic();
  painted();
  cabi->mouseDown(mouseAt(*cabi, {300, 60}));
  cabi->mouseDrag(yelt::test::mouseEventAt({320.0f, 80.0f}, kLeft, {300.0f, 60.0f}, cabi.get(), true));
  ASSERT_TRUE(cabi->isDragging());
  TrashCan can;
  // The trash can is handed the section's own drag component under the cabinet's description.
  const juce::DragAndDropTarget::SourceDetails details(QovDragDescription::fromCab, cabi->getDragComponent(), {5, 5});
  ASSERT_TRUE(can.isInterestedInDragSource(details));
  // After leaving the can, the drag component's cursor kind reads 5.
  can.itemDragExit(details);
  EXPECT_EQ(cabi->getDragComponent()->getCursorKind(), 5);
  link.answer(cmd::removeAmpModelItems, cmd::kSuccess);
  // Emptying the parts means the section finds no panels once the drop has removed them.
  parts.clear();
  link.clearRecords();
  can.itemDropped(details);
  EXPECT_EQ(link.commandsNumbered(cmd::removeAmpModelItems).size(), 1u);
  EXPECT_EQ(link.commandsNumbered(cmd::removeAmpModelItems)[0].a, kCabinetAndMic);
  EXPECT_EQ(cabi->getMicPanel(), nullptr);
  EXPECT_EQ(cabi->getCabPanel(), nullptr);
}

// Catalog items of categories 2 and 3 are accepted while active, and 1 and 4 never are. The
// section's own drag content is accepted only while active, and amp and jack drags never are.
TEST_F(CabiSection, DropRows) {
  showCabinetAndMic();
  struct Row {
    const char* description;
    int category;  // the catalog item's, -1 for the section's own drag component
    int inactive;
    bool accepted;
  };
  const Row rows[] = {
      {QovDragDescription::fromCatalog, 2, 0, true},  {QovDragDescription::fromCatalog, 3, 0, true},
      {QovDragDescription::fromCatalog, 1, 0, false}, {QovDragDescription::fromCatalog, 4, 0, false},
      {QovDragDescription::fromCatalog, 2, 1, false}, {QovDragDescription::fromCab, -1, 0, true},
      {QovDragDescription::fromCab, -1, 1, false},    {QovDragDescription::fromAmp, -1, 0, false},
      {QovDragDescription::fromJack, -1, 0, false},
  };
  juce::String loaded;
  link.answer(cmd::loadCombination, [&loaded](int, int, void* data) {
    loaded = *static_cast<const juce::String*>(data);
    return cmd::kSuccess;
  });
  for (const Row& row : rows) {
    SCOPED_TRACE(juce::String(row.description) + " category " + juce::String(row.category) + " inactive " +
                 juce::String(row.inactive));
    cabi->setInactive(row.inactive);
    link.clearRecords();
    QovJuce_TypeIcon icon(0, nullptr);
    icon.setCategory(row.category);
    icon.setItemName("TestCabi");
    DnDCompCabContent own(*cabi);
    // A category of -1 picks the section's own drag content instead of a catalog icon.
    Qov_DragAndDropComponent* source = row.category >= 0 ? static_cast<Qov_DragAndDropComponent*>(&icon) : &own;
    // Cursor kind 5 is set first, so the enter's 0 and the exit's return to 5 both show.
    source->setCursorKind(5);
    const juce::DragAndDropTarget::SourceDetails details(row.description, source, {100, 100});
    ASSERT_EQ(cabi->isInterestedInDragSource(details), row.accepted);
    if (!row.accepted) continue;
    cabi->itemDragEnter(details);
    EXPECT_EQ(source->getCursorKind(), 0);
    cabi->itemDragExit(details);
    EXPECT_EQ(source->getCursorKind(), 5);
    cabi->itemDropped(details);
    // A catalog drop loads the item by its name with kCabinetAndMic, then marks the patch edited.
    if (row.category >= 0) {
      EXPECT_EQ(link.commandNumbers(), (std::vector<int>{cmd::loadCombination, cmd::markPatchEdited}));
      EXPECT_EQ(link.commandsNumbered(cmd::loadCombination)[0].a, kCabinetAndMic);
      EXPECT_EQ(loaded, "TestCabi");
    } else {
      EXPECT_TRUE(link.commandNumbers().empty()) << "its own content dropped back sends nothing";
    }
  }
}

TEST_F(CabiSection, AnAssignDragNeedsTheMicrophone) {
  AssignerDropComponent assignment(nullptr, 4, 3, &link, 1);
  const juce::DragAndDropTarget::SourceDetails upper(QovDragDescription::fromAssigner, &assignment, {100, 40});
  // The section takes an assigner drag even without a microphone. Then the move leaves the cursor
  // at 5 and the drop asks for no assigner.
  ASSERT_TRUE(cabi->isInterestedInDragSource(upper));
  cabi->itemDragMove(upper);
  EXPECT_EQ(assignment.getCursorKind(), 5) << "no microphone";
  cabi->itemDropped(upper);
  EXPECT_TRUE(link.commandsNumbered(cmd::getAssigner).empty());

  showCabinetAndMic();
  // With the microphone present, the move sets the cursor to 0, the exit restores 5, and the drop
  // queries the assigner once.
  cabi->itemDragMove(upper);
  EXPECT_EQ(assignment.getCursorKind(), 0);
  cabi->itemDragExit(upper);
  EXPECT_EQ(assignment.getCursorKind(), 5);
  cabi->itemDropped(upper);
  EXPECT_EQ(link.commandsNumbered(cmd::getAssigner).size(), 1u);
}

}  // namespace
