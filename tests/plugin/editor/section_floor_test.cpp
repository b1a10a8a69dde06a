// The effect floor's input, headless over real panels of the installed test
// types and a controller that records commands: the bars' slide, the
// release that only a captured control gets on exit, the arrow buttons, the
// double-clicks, the wire drops from the bars and the drop rows.
#include <gtest/gtest.h>

#include <thread>

#include "plugin/core/controller/InstContMesBase.h"
#include "plugin/core/panels/TypeUI.h"
#include "plugin/editor/QovDragDescriptions.h"
#include "plugin/editor/QovJuce_TypeIcon.h"
#include "plugin/editor/SectionFloor.h"
#include "tests/plugin/editor/floor_test_support.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/reference_picture.h"

namespace {

using namespace floortest;
const juce::ModifierKeys kLeft{juce::ModifierKeys::leftButtonModifier};
const juce::ModifierKeys kRight{juce::ModifierKeys::rightButtonModifier};
const juce::ModifierKeys kCtrlLeft{juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier};

juce::MouseEvent eventAt(juce::Component& on, juce::Point<int> at, juce::ModifierKeys mods = kLeft,
                         std::optional<juce::Point<int>> pressedAt = {}, bool dragged = false, int clicks = 1) {
  return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                          &on, &on, juce::Time(), pressedAt.value_or(at).toFloat(), juce::Time(), clicks, dragged);
}

// The whole 2634-wide floor in an 878 x 212 section: a section point is
// three floor pixels across, and image y = 3 y + 11.
class SectionFloorTest : public FloorPanels {
protected:
  SectionFloorTest() {
    first = effect("Octave");
    second = effect("Octave");
    floorController.setChain({{first, routedTo(2)}, {second, routedTo(101)}}, {1, 0, 0});
  }
  void layOut(SectionFloor& floor) {
    floor.setBounds(0, 0, 878, 212);
    floor.refreshFromController();
    idle(floor);
  }
  // Until the drawing thread has handled every request.
  static void idle(SectionFloor& floor) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!floor.getFloorThread().isIdle() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(floor.getFloorThread().isIdle());
  }
  // A controls request behind whatever is queued, then idle: its repaint
  // is the last one.
  void settle(SectionFloor& floor) {
    floor.getFloorThread().postRequest({FloorRequest::controls, nullptr, {}, {}});
    idle(floor);
  }
  FloorController floorController;
  TypeLib *first = nullptr, *second = nullptr;
  // Spans 240 + 213 each, centred: panel 1 at image (864, 173), panel 2
  // at (1317, 173). Panel 1's first knob, body and input jack; panel 2's
  // body.
  const juce::Point<int> knob{306, 71}, body{328, 100}, inputJack{292, 87}, secondBody{479, 100};
};

TEST_F(SectionFloorTest, TheBarsSlideInAndOutSevenPixelsATickAndTurnBack) {
  SectionFloor floor(floorController);
  floor.setBounds(0, 0, 878, 212);
  EXPECT_FALSE(floor.getInputBar().isVisible());
  floor.mouseMove(eventAt(floor, {5, 100}, {}));
  EXPECT_EQ(floor.getSlideOffset(), -25);
  EXPECT_TRUE(floor.isSliding());
  for (int expected : {-18, -11, -4, 0}) {
    floor.timerCallback();
    EXPECT_EQ(floor.getSlideOffset(), expected);
    EXPECT_EQ(floor.getInputBar().getX(), expected);
    EXPECT_EQ(floor.getOutputBar().getX(), 878 - 25 - expected);
  }
  EXPECT_TRUE(floor.areBarsShown());
  EXPECT_FALSE(floor.isSliding());
  EXPECT_EQ(floor.getInputBar().getHeight(), 212);
  // Out of the zones: four ticks out, then hidden.
  floor.mouseMove(eventAt(floor, {400, 100}, {}));
  for (int expected : {18, 11, 4}) {
    floor.timerCallback();
    EXPECT_EQ(floor.getInputBar().getX(), expected - 25);
    EXPECT_EQ(floor.getOutputBar().getX(), 878 - expected);
  }
  floor.timerCallback();
  EXPECT_FALSE(floor.areBarsShown());
  EXPECT_FALSE(floor.getInputBar().isVisible());
  EXPECT_FALSE(floor.isSliding());
  // A slide-in that the pointer leaves turns back.
  floor.mouseMove(eventAt(floor, {870, 100}, {}));
  floor.timerCallback();
  EXPECT_EQ(floor.getSlideOffset(), -18);
  floor.mouseMove(eventAt(floor, {400, 100}, {}));
  EXPECT_EQ(floor.getSlideOffset(), 18);
  for (int i = 0; i < 3; ++i) floor.timerCallback();
  EXPECT_FALSE(floor.getInputBar().isVisible());
  EXPECT_FALSE(floor.isSliding());
  // Inactive: no slide.
  floor.setInactive(1);
  floor.mouseMove(eventAt(floor, {5, 100}, {}));
  EXPECT_EQ(floor.getSlideOffset(), 0);
}

TEST_F(SectionFloorTest, LeavingTheFloorReleasesOnlyAControlThatAnActivePressCaptured) {
  SectionFloor floor(floorController);
  layOut(floor);
  // Moving over the knob and out: no press, no release, no redraw of it.
  floor.mouseMove(eventAt(floor, knob, {}));
  ASSERT_EQ(floor.getCurrentHit().kind, FloorHit::onControl);
  settle(floor);
  int before = floorController.repaints();
  floor.mouseExit(eventAt(floor, {900, 71}, {}));
  settle(floor);
  EXPECT_EQ(floorController.repaints(), before + 1) << "only the settling request";
  EXPECT_FALSE(floor.isDragging());

  // A press made with the control key is not captured.
  floor.mouseDown(eventAt(floor, knob, kCtrlLeft));
  EXPECT_FALSE(floor.isDragging());
  floor.mouseUp(eventAt(floor, knob, kCtrlLeft));

  // An active press captures the knob: leaving releases it once.
  floor.mouseDown(eventAt(floor, knob));
  EXPECT_TRUE(floor.isDragging());
  settle(floor);
  before = floorController.repaints();
  floor.mouseExit(eventAt(floor, {900, 71}, kLeft, knob));
  settle(floor);
  EXPECT_EQ(floorController.repaints(), before + 2) << "the released knob's redraw, then the settling one";
  EXPECT_EQ(floor.getCurrentHit().control, nullptr);

  // Inactive: a press captures nothing and the exit releases nothing.
  floor.setInactive(1);
  floor.mouseDown(eventAt(floor, knob));
  EXPECT_FALSE(floor.isDragging());
  settle(floor);
  before = floorController.repaints();
  floor.mouseExit(eventAt(floor, {900, 71}, kLeft, knob));
  settle(floor);
  EXPECT_EQ(floorController.repaints(), before + 1);
}

TEST_F(SectionFloorTest, TheArrowsStepTheSelectionWithinTheChainAndNeedIt) {
  int selected = 0;
  floorController.answer(InstCommand::getSelectedItem, [&](int, int, WireEnds*) { return selected; });
  floorController.answer(InstCommand::selectItem, [&](int a, int, WireEnds*) {
    selected = a;
    return InstCommand::kSuccess;
  });
  {
    FloorController empty;
    SectionFloor bare(empty);
    bare.buttonClicked(&bare.getRight());  // no chain view yet
    bare.buttonClicked(&bare.getLeft());
    EXPECT_TRUE(empty.commandsNumbered(InstCommand::selectItem).empty());
  }
  SectionFloor floor(floorController);
  layOut(floor);
  const struct {
    YDrawableButton* button;
    int from, to;
  } cases[] = {{&floor.getRight(), 0, 1}, {&floor.getRight(), 1, 1}, {&floor.getLeft(), 1, 0}, {&floor.getLeft(), 0, 0}};
  for (const auto& c : cases) {
    selected = c.from;
    floorController.clearRecords();
    floor.buttonClicked(c.button);
    const auto selects = floorController.commandsNumbered(InstCommand::selectItem);
    ASSERT_EQ(selects.size(), 1u) << c.button->getName() << " from " << c.from;
    EXPECT_EQ(selects[0].a, c.to) << c.button->getName() << " from " << c.from;
    EXPECT_EQ(floorController.messageIds().front(), InstContMesId::updateAllUIExcPatchMan);
  }
  // An empty chain: RIGHT selects nothing rather than -1.
  floorController.setChain({}, {101, 0, 0});
  layOut(floor);
  floorController.clearRecords();
  floor.buttonClicked(&floor.getRight());
  EXPECT_TRUE(floorController.commandsNumbered(InstCommand::selectItem).empty());
}

TEST_F(SectionFloorTest, ClicksSelectRemoveAndToggleWires) {
  SectionFloor floor(floorController);
  layOut(floor);
  floorController.answer(InstCommand::removeItem, [](int, int, WireEnds*) { return InstCommand::kSuccess; });
  floorController.answer(InstCommand::setOutputFlag, [](int, int, WireEnds*) { return InstCommand::kSuccess; });

  // A click on panel 2 selects it.
  floor.mouseDown(eventAt(floor, secondBody));
  floor.mouseUp(eventAt(floor, secondBody));
  ASSERT_EQ(floorController.commandsNumbered(InstCommand::selectItem).size(), 1u);
  EXPECT_EQ(floorController.commandsNumbered(InstCommand::selectItem)[0].a, 1);

  // The jack double-click toggles the output flag by command 21's answer.
  for (int clear : {0, 1}) {
    floorController.clearRecords();
    floorController.answer(InstCommand::isOutputFlagClear, [clear](int, int, WireEnds*) { return clear; });
    floor.mouseDoubleClick(eventAt(floor, inputJack, kLeft, {}, false, 2));
    const auto flags = floorController.commandsNumbered(InstCommand::setOutputFlag);
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0].wire.flag, clear == 0 ? 1 : 0);
    EXPECT_EQ(flags[0].wire.destinationPosition, 1);
    EXPECT_EQ(flags[0].wire.destinationDirection, FloorHit::kInputJack);
    EXPECT_EQ(floorController.commandsNumbered(InstCommand::markPatchEdited).size(), 1u);
  }

  // A right double-click removes the panel; not while the stored patch shows.
  floorController.clearRecords();
  floor.mouseDoubleClick(eventAt(floor, body, kRight, {}, false, 2));
  ASSERT_EQ(floorController.commandsNumbered(InstCommand::removeItem).size(), 1u);
  EXPECT_EQ(floorController.commandsNumbered(InstCommand::removeItem)[0].a, 0);
  floor.setInactive(1);
  floorController.clearRecords();
  floor.mouseDoubleClick(eventAt(floor, body, kRight, {}, false, 2));
  floor.mouseDoubleClick(eventAt(floor, inputJack, kLeft, {}, false, 2));
  EXPECT_TRUE(floorController.commandsNumbered(InstCommand::removeItem).empty());
  EXPECT_TRUE(floorController.commandsNumbered(InstCommand::setOutputFlag).empty());
  // Selecting by double-click still works, and the view moves to the panel.
  const juce::Rectangle<int> before = floor.getFloorThread().getView();
  floor.mouseDoubleClick(eventAt(floor, body, kLeft, {}, false, 2));
  EXPECT_EQ(floorController.commandsNumbered(InstCommand::selectItem).size(), 1u);
  settle(floor);
  EXPECT_NE(floor.getFloorThread().getView(), before);
  EXPECT_LT(floor.getFloorThread().getView().getWidth(), before.getWidth());
}

TEST_F(SectionFloorTest, WireEndsDroppedConnectOrSetTheFlagFromTheBars) {
  SectionFloor floor(floorController);
  layOut(floor);
  floorController.answer(InstCommand::connect, [](int, int, WireEnds*) { return InstCommand::kSuccess; });
  floorController.answer(InstCommand::setOutputFlag, [](int, int, WireEnds*) { return InstCommand::kFailure; });
  struct Case {
    IOBar* bar;
    juce::Point<int> releasedAt;
    int command;
    WireEnds expected;
  };
  const Case cases[] = {
      {&floor.getInputBar(), inputJack, InstCommand::connect, {0, 0, 2, 1, 0, 1, 0}},
      {&floor.getOutputBar(), body, InstCommand::setOutputFlag, {0, 0, 0, 101, 0, 1, 1}},
      {&floor.getInputBar(), {347, 190}, InstCommand::setOutputFlag, {0, 0, 0, 0, 0, 2, 0}},
  };
  for (const Case& c : cases) {
    floorController.clearRecords();
    const juce::Point<int> pressedAt{c.bar->getX() + 10, 120};
    floor.barMouseDown(c.bar, eventAt(floor, pressedAt));
    floor.mouseDrag(eventAt(floor, c.releasedAt, kLeft, pressedAt, true));
    floor.barItemDropped(c.bar, QovDragDescription::fromJack, nullptr, {});
    const auto sent = floorController.commandsNumbered(c.command);
    ASSERT_EQ(sent.size(), 1u) << c.command;
    const WireEnds& w = sent[0].wire;
    EXPECT_EQ(std::vector<int>({w.sourcePosition, w.sourcePin, w.sourceDirection, w.destinationPosition, w.destinationPin,
                                w.destinationDirection, w.flag}),
              std::vector<int>({c.expected.sourcePosition, c.expected.sourcePin, c.expected.sourceDirection,
                                c.expected.destinationPosition, c.expected.destinationPin, c.expected.destinationDirection,
                                c.expected.flag}));
    // Command 1 only after a success.
    EXPECT_EQ(floorController.commandsNumbered(InstCommand::markPatchEdited).size(),
              c.command == InstCommand::connect ? 1u : 0u);
    floor.barMouseUp(c.bar, eventAt(floor, c.releasedAt));
  }
}

TEST_F(SectionFloorTest, DropsInsertAndMoveEffectsAndTheStoredPatchRefusesThem) {
  SectionFloor floor(floorController);
  layOut(floor);
  floorController.answer(InstCommand::insertItem, [](int, int, WireEnds*) { return InstCommand::kSuccess; });
  floorController.answer(InstCommand::moveItem, [](int, int, WireEnds*) { return InstCommand::kSuccess; });
  QovJuce_TypeIcon effectIcon(0, nullptr), ampIcon(1, nullptr);
  effectIcon.setCategory(5);
  ampIcon.setCategory(0);
  effectIcon.setItemName("Octave");
  using Details = juce::DragAndDropTarget::SourceDetails;
  EXPECT_TRUE(floor.isInterestedInDragSource(Details(QovDragDescription::fromCatalog, &effectIcon, {})));
  EXPECT_FALSE(floor.isInterestedInDragSource(Details(QovDragDescription::fromCatalog, &ampIcon, {})));
  EXPECT_FALSE(floor.isInterestedInDragSource(Details(QovDragDescription::fromAmp, &effectIcon, {})));
  EXPECT_TRUE(floor.isInterestedInDragSource(Details(QovDragDescription::fromEfx, &effectIcon, {})));

  // A catalog effect between the two panels: index 1.
  floor.itemDropped(Details(QovDragDescription::fromCatalog, &effectIcon, {400, 100}));
  const auto inserts = floorController.commandsNumbered(InstCommand::insertItem);
  ASSERT_EQ(inserts.size(), 1u);
  EXPECT_EQ(inserts[0].a, 1);
  EXPECT_EQ(floorController.commandsNumbered(InstCommand::markPatchEdited).size(), 1u);

  // Panel 1 dragged: dropped before itself or just after itself sends
  // nothing; after panel 2 moves it.
  floor.mouseDown(eventAt(floor, body));
  const struct {
    int x;
    bool moves;
  } moves[] = {{100, false}, {400, false}, {800, true}};
  for (const auto& m : moves) {
    floorController.clearRecords();
    floor.itemDropped(Details(QovDragDescription::fromEfx, &effectIcon, {m.x, 100}));
    const auto sent = floorController.commandsNumbered(InstCommand::moveItem);
    ASSERT_EQ(sent.size(), m.moves ? 1u : 0u) << m.x;
    if (m.moves) {
      EXPECT_EQ(sent[0].a, 2);
      EXPECT_EQ(sent[0].b, 0);
    }
  }
  floor.setInactive(1);
  EXPECT_FALSE(floor.isInterestedInDragSource(Details(QovDragDescription::fromEfx, &effectIcon, {})));
  floorController.clearRecords();
  floor.itemDropped(Details(QovDragDescription::fromCatalog, &effectIcon, {400, 100}));
  EXPECT_TRUE(floorController.commandsNumbered(InstCommand::insertItem).empty());
}

TEST_F(SectionFloorTest, PanningWorksWhileTheStoredPatchShowsAndTheTrashCanComesAndGoes) {
  SectionFloor floor(floorController);
  layOut(floor);
  floor.getFloorThread().magnify(1);
  floor.getFloorThread().magnify(1);
  floor.setInactive(1);
  const juce::Rectangle<int> start = floor.getFloorThread().getView();
  ASSERT_GT(start.getX(), 40);
  floor.mouseDown(eventAt(floor, {600, 20}));
  EXPECT_EQ(floor.getCurrentHit().kind, FloorHit::none);
  floor.mouseDrag(eventAt(floor, {610, 20}, kLeft, juce::Point<int>(600, 20), true));
  const int moved = start.getX() - 10 * start.getWidth() / 878;
  EXPECT_EQ(floor.getFloorThread().getView().getX(), moved);

  EXPECT_EQ(floor.getTrashCan().getParentComponent(), nullptr);
  floor.showTrashCan();
  EXPECT_EQ(floor.getTrashCan().getParentComponent(), &floor);
  EXPECT_TRUE(floor.getTrashCan().isShown());
  EXPECT_EQ(floor.getTrashCan().getBounds(), juce::Rectangle<int>(878 - 46, 212 - 44, 36, 43));
  floor.hideTrashCan();
  EXPECT_EQ(floor.getTrashCan().getParentComponent(), nullptr);
}

// Idle with two panels shown: the drawing thread wakes every 1024 ms and
// then handles nothing (every handled request posts the floor's repaint),
// asks nothing, and the bars' slide timer does not run.
TEST_F(SectionFloorTest, AnIdleFloorHandlesNothingWhenItsThreadWakesAndRunsNoTimer) {
  SectionFloor floor(floorController);
  layOut(floor);
  settle(floor);
  floorController.clearRecords();
  const int before = floorController.repaints();
  std::this_thread::sleep_for(std::chrono::milliseconds(2600));  // two wakes
  juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
  EXPECT_EQ(floorController.repaints(), before);
  EXPECT_TRUE(floorController.messageIds().empty());
  EXPECT_TRUE(floorController.commandsNumbered(InstCommand::fillFxChainTopLevel).empty()) << "no layout";
  EXPECT_FALSE(floor.isSliding()) << "the slide timer (the bars' test shows it runs only while they slide)";
}

juce::Image committedPicture(const char* name) {
  return juce::ImageFileFormat::loadFrom(juce::File(YELT_EDITOR_ARTWORK_FOLDER).getChildFile(name));
}

// The empty floor (2634 x 636) against a picture composed from the
// committed artwork: the background tile repeated from the floor's corner,
// each copy scaled by 878 / 2634 into the section, and, with the pointer
// inside, LEFT and RIGHT at the lower left, PLUS and MINUS at the upper
// right.
TEST_F(SectionFloorTest, TheEmptyFloorMatchesThePictureComposedFromTheArtwork) {
  floorController.setChain({}, {0, 0, 0});
  SectionFloor floor(floorController);
  layOut(floor);
  settle(floor);
  ASSERT_EQ(floor.getFloorThread().getView(), juce::Rectangle<int>(0, 0, 2634, 636));
  const juce::Image tile = committedPicture("floor_back.jpg");
  ASSERT_EQ(tile.getBounds(), juce::Rectangle<int>(0, 0, 2333, 343));
  yelt::test::ReferencePicture expected(878, 212);
  const double s = 878.0 / 2634;
  for (int row = 0; row * 343 < 636; ++row) {
    for (int column = 0; column * 2333 < 2634; ++column) {
      const int x = static_cast<int>(column * 2333 * s), y = static_cast<int>(row * 343 * s);
      expected.drawScaled(tile, tile.getBounds(),
                          {x, y, static_cast<int>((column + 1) * 2333 * s) - x + 1, static_cast<int>((row + 1) * 343 * s) - y + 1});
    }
  }
  floor.mouseEnter(eventAt(floor, {400, 100}, {}));
  expected.draw(committedPicture("floor_left.png"), 8, 212 - 31);
  expected.draw(committedPicture("floor_right.png"), 40, 212 - 31);
  expected.draw(committedPicture("floor_plus.png"), 878 - 78, 0);
  expected.draw(committedPicture("floor_minus.png"), 878 - 45, 0);
  EXPECT_TRUE(yelt::test::matchesReference(floor.createComponentSnapshot(floor.getLocalBounds(), true), expected));
}

// A double-click on the two-pin test effect (no wires, so no cables) takes
// the view to its magnify area, the full section's size around the panel's
// middle: the section shows the floor at 1:1, the background tile from the
// floor's corner (each copy one pixel wider and higher, as the floor draws
// it) and the panel's background and LED frame from its archive, centred.
TEST_F(SectionFloorTest, ADoubleClickShowsThePanelAtOneToOneAsItsArchiveDrawsIt) {
  TypeLib* two = effect("TestTwoInTwoOut");
  floorController.setChain({{two, FxState()}}, {0, 0, 0});
  SectionFloor floor(floorController);
  layOut(floor);
  // 160 + 213 of the 2634-wide floor: the panel at (1130, 203) of the
  // image, a third of that in the section; its body between the jacks'
  // hit areas (to x 58 and from x 68), below the LED.
  floor.mouseDoubleClick(eventAt(floor, {(1130 + 62) / 3, (203 - 11 + 90) / 3}, kLeft, {}, false, 2));
  settle(floor);
  const juce::Rectangle<int> view(1130 - 359, 203 - 11 - 46, 878, 212);
  ASSERT_EQ(floor.getFloorThread().getView(), view);

  const juce::Image tile = committedPicture("floor_back.jpg");
  yelt::test::ReferencePicture expected(878, 212);
  for (int row = 0; row * 343 < view.getBottom(); ++row)
    for (int column = 0; column * 2333 < view.getRight(); ++column)
      expected.drawScaled(tile, tile.getBounds(), {column * 2333 - view.getX(), row * 343 - view.getY(), 2334, 344});
  CtrlBase* led = static_cast<TypeUI*>(two->createTypeUI())->getControl(0);
  ASSERT_NE(led, nullptr);
  const juce::Point<int> panel((878 - 160) / 2, 106 - 60);
  expected.draw(resources.loadTypeImage("TestTwoInTwoOut", "TwoBack"), panel.x, panel.y);
  expected.draw(resources.loadTypeImage("TestTwoInTwoOut", led->getValue() == 0 ? "TwoLed00" : "TwoLed01"), panel.x + 70,
                panel.y + 10);
  const juce::Image shown = floor.createComponentSnapshot(floor.getLocalBounds(), true);
  EXPECT_TRUE(yelt::test::matchesReference(shown, expected, 8, 0.99, "floor-one-to-one"));
  // The panel itself to the pixel: every pixel of it and of a one-pixel
  // ring around it.
  expected.mask({0, 0, 878, panel.y - 1});
  expected.mask({0, panel.y + 121, 878, 212});
  expected.mask({0, 0, panel.x - 1, 212});
  expected.mask({panel.x + 161, 0, 878, 212});
  EXPECT_TRUE(yelt::test::matchesReference(shown, expected, 8, 1.0, "floor-one-to-one-panel"));
}

TEST_F(SectionFloorTest, ValuesChangedElsewhereReachThePanelsControlsThenTheirRedraw) {
  SectionFloor floor(floorController);
  layOut(floor);
  CtrlBase* knobControl = static_cast<TypeUI*>(first->createTypeUI())->getControl(0);
  ASSERT_NE(knobControl, nullptr);
  const int step = knobControl->getValue() == 0 ? 1 : 0;
  first->setParamStep(knobControl->getParamIndex(), step, true);
  ASSERT_EQ(first->getParamStep(knobControl->getParamIndex(), true), step);
  EXPECT_NE(knobControl->getValue(), step);
  const int before = floorController.repaints();
  floor.floorValuesChanged();
  EXPECT_EQ(knobControl->getValue(), step);
  idle(floor);
  EXPECT_EQ(floorController.repaints(), before + 1);
}

TEST(CableSegment, APictureThatFailedToLoadDrawsNothingAndEnds) {
  juce::Image canvas(juce::Image::ARGB, 400, 100, true);
  juce::Graphics g(canvas);
  CableSegment segment;
  segment.bounds = {0, 0, 400, 100};
  segment.layers[0] = juce::Image(juce::Image::ARGB, 1, 1, true);
  segment.draw(g, 1);  // no picture
  segment.draw(g, 7);  // no such layer
  segment.draw(g, 0);
  EXPECT_EQ(canvas.getPixelAt(200, 50).getAlpha(), 0);
}

}  // namespace
