// The catalog section: its states as a table of state x event -> calls,
// the flip's arithmetic, and the section on the test install folder's
// catalog leafed by wheel, drags, buttons, tabs and thumbnails.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/core/graph/TypeLib.h"
#include "plugin/editor/QovJuce_CatalogAnimation.h"
#include "plugin/editor/QovJuce_CatalogState.h"
#include "plugin/editor/QovJuce_TypeIcon_Thumbnail.h"
#include "plugin/editor/SectionCatalog.h"
#include "tests/plugin/editor/catalog_fixture.h"
#include "tests/support/pixel_probes.h"
#include "tests/support/scripted_controller.h"
#include "tests/support/synthetic_mouse.h"

namespace {

using catalogtest::CatalogTest;

// Builds a left-button mouse event at (x, y). pressedAt is the press position that drags are
// measured from and defaults to the origin; on is the target component, which the bare state tests
// leave null.
juce::MouseEvent eventAt(int x, int y, juce::Point<float> pressedAt = {0, 0}, juce::Component* on = nullptr) {
  return yelt::test::mouseEventAt({float(x), float(y)}, juce::ModifierKeys::leftButtonModifier, pressedAt, on);
}

// Records the calls a state makes; answers from its fields.
struct Calls : SectionCatalogStateListner {
  void drawCurrentPage(juce::Graphics&) override { log.push_back("page"); }
  void drawHover(juce::Graphics&) override { log.push_back("hover"); }
  void drawAnimation(juce::Graphics&) override { log.push_back("animation"); }
  void repaintSection() override { log.push_back("repaint"); }
  // Each query logs its question with a trailing "?", so a row records which questions a state
  // asked as well as what it did. Page buttons are never hit here, while the tab, off-items and
  // pressed-button answers come from the fields below.
  bool hitPageButton(const juce::MouseEvent&) override {
    log.push_back("button?");
    return false;
  }
  bool hitCategoryTab(const juce::MouseEvent&) override {
    log.push_back("tab?");
    return onTab;
  }
  // Always accepts, so a press in the normal state shows the whole chain: tab, then button, then
  // page drag.
  bool startPageDrag() override {
    log.push_back("pagedrag");
    return true;
  }
  void turnPage(int direction, int count) override {
    log.push_back("turn " + std::to_string(direction) + " " + std::to_string(count));
  }
  bool isStoredPatchMode() override { return false; }
  void goToThumbnailPage(QovJuce_TypeIcon*) override { log.push_back("thumbnail"); }
  void setNormalState() override { log.push_back("normal"); }
  bool isOffItems(juce::Point<int>) override {
    log.push_back("off?");
    return offItems;
  }
  void showPageButtons(bool show) override { log.push_back(show ? "buttons 1" : "buttons 0"); }
  bool isButtonPressed() override { return buttonPressed; }
  std::vector<std::string> log;
  // By default the press is off any tab, the pointer counts as off the items on exit, and no page
  // button is held.
  bool onTab = false, offItems = true, buttonPressed = false;
};

using Event = void (*)(QovJuce_CatalogState&);
// One event and, for each state, the exact call log it must produce; an empty list means the state
// ignores that event.
struct Row {
  const char* event;
  Event run;
  std::vector<std::vector<std::string>> byState;  // Normal, PageDrag, AnimePrev, AnimeNext, ItemDrag
};

TEST(CatalogStates, EachStateAnswersItsEvents) {
  // Static because the row lambdas are captureless function pointers and cannot capture a local.
  // The tiny size only gives Graphics a target, since Calls draws nothing.
  static juce::Image canvas(juce::Image::ARGB, 4, 4, true);
  // Wheel up (positive y delta) turns direction 1 and wheel down direction 0, both in the normal
  // state and in a running flip of the same direction only. A drag counts only in the page-drag
  // state: ten pixels right of the press turns direction 0, ten pixels left turns direction 1, and
  // nine pixels turn nothing.
  const std::vector<Row> rows{
      {"paint", [](QovJuce_CatalogState& s) { juce::Graphics g(canvas); s.paint(g); },
       {{"page", "hover"}, {"page"}, {"animation"}, {"animation"}, {"page", "hover"}}},
      {"press", [](QovJuce_CatalogState& s) { s.mouseDown(eventAt(5, 5)); },
       {{"tab?", "button?", "pagedrag"}, {}, {}, {}, {}}},
      {"double-click", [](QovJuce_CatalogState& s) { s.iconClicked(nullptr); }, {{"thumbnail"}, {}, {}, {}, {}}},
      {"release", [](QovJuce_CatalogState& s) { s.mouseUp(eventAt(5, 5)); }, {{}, {"normal"}, {}, {}, {}}},
      {"wheel up", [](QovJuce_CatalogState& s) { s.mouseWheelMove(eventAt(5, 5), 0.0f, 0.25f); },
       {{"turn 1 1"}, {}, {}, {"turn 1 1"}, {}}},
      {"wheel down", [](QovJuce_CatalogState& s) { s.mouseWheelMove(eventAt(5, 5), 0.0f, -0.25f); },
       {{"turn 0 1"}, {}, {"turn 0 1"}, {}, {}}},
      {"drag 9 right", [](QovJuce_CatalogState& s) { s.mouseDrag(eventAt(109, 5, {100, 5})); }, {{}, {}, {}, {}, {}}},
      {"drag 10 right", [](QovJuce_CatalogState& s) { s.mouseDrag(eventAt(110, 5, {100, 5})); },
       {{}, {"turn 0 1"}, {}, {}, {}}},
      {"drag 10 left", [](QovJuce_CatalogState& s) { s.mouseDrag(eventAt(90, 5, {100, 5})); },
       {{}, {"turn 1 1"}, {}, {}, {}}},
      {"enter", [](QovJuce_CatalogState& s) { s.mouseEnter(eventAt(5, 5)); }, {{"buttons 1"}, {}, {}, {}, {}}},
      {"exit", [](QovJuce_CatalogState& s) { s.mouseExit(eventAt(5, 5)); }, {{"off?", "buttons 0"}, {}, {}, {}, {}}},
  };
  for (const Row& row : rows) {
    // Five states in the order of Row::byState; kind indexes both.
    for (size_t kind = 0; kind < 5; ++kind) {
      // A fresh recorder and state for each cell, so no log or state carries over from the
      // previous event.
      Calls calls;
      std::unique_ptr<QovJuce_CatalogState> state;
      switch (kind) {
        case 0: state = std::make_unique<QovJuce_CatalogState_Normal>(calls); break;
        case 1: state = std::make_unique<QovJuce_CatalogState_PageDrag>(calls); break;
        case 2: state = std::make_unique<QovJuce_CatalogState_AnimePrev>(calls); break;
        case 3: state = std::make_unique<QovJuce_CatalogState_AnimeNext>(calls); break;
        default: state = std::make_unique<QovJuce_CatalogState_ItemDrag>(calls); break;
      }
      row.run(*state);
      EXPECT_EQ(calls.log, row.byState[kind]) << row.event << " in state " << kind;
    }
  }
  // A press on a tab stops there; a drag from a pressed button turns nothing.
  Calls calls;
  calls.onTab = true;
  // With onTab true the press ends after the tab query, and neither the button query nor a page
  // drag follows.
  QovJuce_CatalogState_Normal(calls).mouseDown(eventAt(5, 5));
  EXPECT_EQ(calls.log, std::vector<std::string>{"tab?"});
  calls.log.clear();
  calls.buttonPressed = true;
  // A 50-pixel drag, far past the ten-pixel threshold, still turns nothing while isButtonPressed
  // answers true.
  QovJuce_CatalogState_PageDrag(calls).mouseDrag(eventAt(150, 5, {100, 5}));
  EXPECT_TRUE(calls.log.empty());
}

// Counts the ticks the animation reports; the flip test only needs some listener to exist.
struct Ticks : SectionCatalogAnimeListner {
  void animationTick() override { ++count; }
  int count = 0;
};

TEST(CatalogFlip, StepsBackgroundAndTargetOfAFlipAndItsExtension) {
  Ticks ticks;
  // Eleven pages, with page 2 shown.
  QovJuce_CatalogAnimation next(ticks, 11, 2);
  // A next flip: page 2 is the step that turns, and page 3 lies behind it as the background and
  // becomes the target.
  next.addFlip(1, 1);
  EXPECT_EQ(next.getBackgroundPage(), 3);
  EXPECT_EQ(next.getSteps()[0].page, 2);
  // A next-flip step narrows by tenths of 285: step 0 is 9 x 285 / 10 = 256.5, truncated to 256,
  // and step 9 is 0.
  EXPECT_EQ(next.stepWidth(0), 256);  // 9 x 285 / 10
  EXPECT_EQ(next.stepWidth(9), 0);
  EXPECT_EQ(next.target(), 3);
  // The first paint counts before any advance; advance then returns true nine more times, so one
  // flip takes ten paints.
  int paints = 1;
  while (next.advance()) ++paints;
  EXPECT_EQ(paints, 10);

  // Previous from page 5, extended while it runs.
  QovJuce_CatalogAnimation previous(ticks, 11, 5);
  // Previous from page 5: page 4 is the turning step and page 5 stays behind. Its width grows from
  // 1 x 285 / 10 = 28 at step 0 to 285 at step 9.
  previous.addFlip(0, 1);
  EXPECT_EQ(previous.getBackgroundPage(), 5);
  EXPECT_EQ(previous.getSteps()[0].page, 4);
  EXPECT_EQ(previous.stepWidth(0), 28);
  EXPECT_EQ(previous.stepWidth(9), 285);
  // Extended before any advance, the single step now shows page 3 and records two active flips, so
  // the target moves to 3.
  previous.addFlip(0, 1);
  EXPECT_EQ(previous.getSteps()[0].page, 3);
  EXPECT_EQ(previous.getSteps()[0].active, 2);
  EXPECT_EQ(previous.target(), 3);
  previous.advance();
  // After an advance the running step is no longer merged into; the extension adds a new first
  // step showing page 2, and the target follows it.
  previous.addFlip(0, 1);  // a fresh first step
  EXPECT_EQ(previous.getSteps()[0].page, 2);
  EXPECT_EQ(previous.target(), 2);

  // Bounds of extension.
  QovJuce_CatalogAnimation atEnd(ticks, 11, 9);
  // From page 9 of 11 one next flip fits and reaches page 10; after that there is no further page
  // to extend to.
  EXPECT_TRUE(atEnd.canExtend(1));
  atEnd.addFlip(1, 1);
  EXPECT_FALSE(atEnd.canExtend(1));
  // From page 1 a previous flip lands on page 0, so no further previous extension is allowed.
  QovJuce_CatalogAnimation atStart(ticks, 11, 1);
  atStart.addFlip(0, 1);
  EXPECT_FALSE(atStart.canExtend(0));
  EXPECT_EQ(atStart.target(), 0);
}

class Catalog : public CatalogTest {
 protected:
  // Builds the section against the scripted controller; with no file given, the section reads the
  // catalog of the fixture's install folder. The 333 x 424 bounds are the size that the canvases
  // and hit positions below assume.
  std::unique_ptr<SectionCatalog> build(std::unique_ptr<QovJuce_CatalogXml> file = nullptr) {
    auto section = std::make_unique<SectionCatalog>(controller, std::move(file));
    section->setBounds(0, 0, 333, 424);
    return section;
  }
  // Paints until the flip ends; the paints it took.
  static int finishFlip(SectionCatalog& section) {
    juce::Image canvas(juce::Image::ARGB, 333, 424, true);
    int paints = 0;
    // The cap of 100 paints ends the loop even if a flip never finishes, and the returned count
    // then shows it.
    while (section.getAnimation() && paints < 100) {
      juce::Graphics g(canvas);
      section.paint(g);
      ++paints;
    }
    return paints;
  }
  // One paint into a fresh transparent canvas of the section's size, for pixel comparisons.
  static juce::Image painted(SectionCatalog& section) {
    juce::Image canvas(juce::Image::ARGB, 333, 424, true);
    juce::Graphics g(canvas);
    section.paint(g);
    return canvas;
  }
  yelt::test::ScriptedController controller;
};

TEST_F(Catalog, BuildsEveryPageAndShowsTheFirstWithoutButtons) {
  auto section = build();
  // The test catalog has eleven pages, and the first one opens as the thumbnail page.
  ASSERT_EQ(section->getPages().size(), 11u);
  EXPECT_EQ(section->getCurrentPageNumber(), 0);
  EXPECT_TRUE(section->getPages()[0]->isThumbnail());
  EXPECT_FALSE(section->getPreviousButton().isVisible());
  EXPECT_FALSE(section->getNextButton().isVisible());
  EXPECT_EQ(section->getStateId(), SectionCatalog::normalState);
  EXPECT_FALSE(log.lines.contains("Failed read Xml file."));
  // The built pages agree with the file's own lookup.
  QovJuce_CatalogXml file;
  // Known types in varying case, an unknown type and the empty string must each give what a
  // freshly read catalog file gives.
  for (const char* type : {"TestAmp", "octave", "VUMETER", "TestMic", "Nothing", ""})
    EXPECT_EQ(section->findCatalogName(type), file.findCatalogName(type)) << type;
  EXPECT_EQ(section->findCatalogName("octave"), "Octave Divider");
}

TEST_F(Catalog, EnteringShowsTheButtonsThatLeadSomewhere) {
  auto section = build();
  // Entering on page 0 shows only Next, since nothing comes before the first page; leaving hides
  // it again.
  section->mouseEnter(eventAt(10, 10, {}, section.get()));
  EXPECT_FALSE(section->getPreviousButton().isVisible());
  EXPECT_TRUE(section->getNextButton().isVisible());
  section->mouseExit(eventAt(400, 10, {}, section.get()));
  EXPECT_FALSE(section->getNextButton().isVisible());
  // On the last page, page 10, the two buttons swap.
  section->showPage(10, true);
  EXPECT_TRUE(section->getPreviousButton().isVisible());
  EXPECT_FALSE(section->getNextButton().isVisible());
}

TEST_F(Catalog, ThreeWheelStepsFromPageFiveEndOnPageEight) {
  auto section = build();
  section->showPage(5, true);
  const juce::MouseWheelDetails up{0.0f, 0.25f, false, false, false};
  // Three wheel steps of 0.25 up: the first starts a next flip and the other two extend it, as the
  // state table allows in the animeNext state.
  for (int i = 0; i < 3; ++i) section->mouseWheelMove(eventAt(100, 100, {}, section.get()), up);
  EXPECT_EQ(section->getStateId(), SectionCatalog::animeNextState);
  // During the flip the current page has no parent component, and Next is hidden.
  EXPECT_EQ(section->getCurrentPage()->getParentComponent(), nullptr);
  EXPECT_FALSE(section->getNextButton().isVisible());
  finishFlip(*section);
  EXPECT_EQ(section->getCurrentPageNumber(), 8);
  EXPECT_EQ(section->getStateId(), SectionCatalog::normalState);
  // Once finished, the section is on page 5 + 3 = 8 and back in the normal state, with Next shown
  // again.
  EXPECT_TRUE(section->getNextButton().isVisible());
}

TEST_F(Catalog, ASidewaysDragOfTenTurnsOnePageAndNineNone) {
  auto section = build();
  section->showPage(3, false);
  section->mouseDown(eventAt(100, 100, {100, 100}, section.get()));
  // Nine pixels left of the press keeps the page-drag state without turning.
  section->mouseDrag(eventAt(91, 100, {100, 100}, section.get()));
  EXPECT_EQ(section->getStateId(), SectionCatalog::pageDragState);
  // The tenth pixel starts a next flip. The further drag to 40 adds none, as the ten paints below
  // show: a single flip from 3 to 4.
  section->mouseDrag(eventAt(90, 100, {100, 100}, section.get()));
  section->mouseDrag(eventAt(40, 100, {100, 100}, section.get()));
  EXPECT_EQ(section->getStateId(), SectionCatalog::animeNextState);
  section->mouseUp(eventAt(40, 100, {100, 100}, section.get()));
  EXPECT_EQ(finishFlip(*section), 10);
  EXPECT_EQ(section->getCurrentPageNumber(), 4);

  section->mouseDown(eventAt(100, 100, {100, 100}, section.get()));
  // Ten pixels right of the press turns back from page 4 to page 3.
  section->mouseDrag(eventAt(110, 100, {100, 100}, section.get()));
  section->mouseUp(eventAt(110, 100, {100, 100}, section.get()));
  finishFlip(*section);
  EXPECT_EQ(section->getCurrentPageNumber(), 3);
}

TEST_F(Catalog, ADragStartedOnAPageButtonTurnsNoPage) {
  auto section = build();
  section->showPage(3, true);
  // The press at (270, 360) lands on a page button, so the drag that follows turns nothing however
  // far it goes.
  section->mouseDown(eventAt(270, 360, {270, 360}, section.get()));
  section->mouseDrag(eventAt(220, 360, {270, 360}, section.get()));
  EXPECT_EQ(section->getStateId(), SectionCatalog::pageDragState);
  section->mouseUp(eventAt(220, 360, {270, 360}, section.get()));
  EXPECT_EQ(section->getStateId(), SectionCatalog::normalState);
  EXPECT_EQ(section->getCurrentPageNumber(), 3);
  // Releasing clears the pressed flag that blocked the drag.
  EXPECT_FALSE(section->isButtonPressed());
}

TEST_F(Catalog, TheButtonsTurnOnePageAndNoFurtherThanTheEnds) {
  auto section = build();
  section->showPage(10, true);
  // triggerClick delivers the click through the message loop, so the loop runs briefly before the
  // flip is painted.
  section->getPreviousButton().triggerClick();
  juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
  finishFlip(*section);
  EXPECT_EQ(section->getCurrentPageNumber(), 9);
  section->showPage(10, true);
  // At either end, a turn past the last page or before the first starts no animation and leaves
  // the state normal.
  section->turnPage(1, 1);
  EXPECT_EQ(section->getAnimation(), nullptr);
  section->showPage(0, true);
  section->turnPage(0, 1);
  EXPECT_EQ(section->getAnimation(), nullptr);
  EXPECT_EQ(section->getStateId(), SectionCatalog::normalState);
}

TEST_F(Catalog, ATabJumpsWithoutAFlipUnlessItsPageShows) {
  auto section = build();
  section->showPage(5, false);
  // x 305 lies in the tab strip and y 10 within tab 0, which jumps straight to page 0 with no
  // flip.
  section->mouseDown(eventAt(305, 10, {305, 10}, section.get()));  // tab 0: pages 0..13
  EXPECT_EQ(section->getCurrentPageNumber(), 0);
  EXPECT_EQ(section->getAnimation(), nullptr);
  EXPECT_TRUE(section->getNextButton().isVisible());
  EXPECT_EQ(section->getStateId(), SectionCatalog::normalState);
  // Tab 1 leads to page 14, which this catalog lacks: nothing moves.
  section->mouseDown(eventAt(305, 60, {305, 60}, section.get()));
  EXPECT_EQ(section->getCurrentPageNumber(), 0);
}

// A catalog of 99 pages, each titled with its number, as many as the tabs
// reach: a press on each tab's strip, going down the strip and back up,
// shows its first page at once, as that page's own picture.
TEST_F(Catalog, EveryTabJumpsToItsFirstPageOfANinetyNinePageCatalog) {
  // Category indices cycle from 0 to 8, and each title carries its page number, so neighbouring
  // pages paint differently.
  std::string text = "<catalog><pages>";
  for (int page = 0; page < 99; ++page) {
    const std::string number = std::to_string(page);
    text += "<page page-index=\"" + number + "\" category-index=\"" + std::to_string(page % 9) +
            "\" num=\"0\"><header><name x=\"60\" y=\"10\" width=\"260\" height=\"30\" fontsize=\"12\" "
            "fontfamily=\"Arial\">Page " + number + "</name></header></page>";
  }
  auto section = build(write(text + "</pages></catalog>"));
  ASSERT_EQ(section->getPages().size(), 99u);

  struct TabRow {
    int tab, y, firstPage;  // the strip's tabs (18 x 42 at x 300) and their pages
  };
  // y is the top of each tab's 42-pixel cell; firstPage is the page its press must show.
  const TabRow tabs[] = {{0, 7, 0},    {1, 51, 14},   {2, 95, 20},   {3, 138, 39}, {4, 181, 44},
                         {5, 224, 52}, {6, 264, 64},  {7, 312, 81},  {8, 356, 90}};
  // True when one paint of the section matches the picture of the given page exactly and also
  // differs from a neighbour's, so the match cannot come from pages that look alike. Page 98 has
  // no successor, so it is checked against 97.
  const auto pageShown = [&](int number) {
    const juce::Image shown = painted(*section);
    const auto pictureOf = [&](int n) {
      juce::Image expected(juce::Image::ARGB, 333, 424, true);
      juce::Graphics g(expected);
      g.drawImageAt(section->getPages()[static_cast<size_t>(n)]->getPageImage(), 0, 0);
      return expected;
    };
    // Neighbouring pages differ in their titles: the picture is that page's.
    return yelt::test::largestDifference(shown, pictureOf(number)) == 0 &&
           yelt::test::largestDifference(shown, pictureOf(number == 98 ? 97 : number + 1)) > 0;
  };

  // Starting on the last page makes even the press on tab 0 a real move.
  section->showPage(98, false);
  std::vector<TabRow> order(std::begin(tabs), std::end(tabs));
  // rbegin + 1 skips tab 8, so it is not pressed twice in a row.
  order.insert(order.end(), std::rbegin(tabs) + 1, std::rend(tabs));  // and back up to tab 0
  for (const TabRow& row : order) {
    SCOPED_TRACE("tab " + std::to_string(row.tab));
    const int from = section->getCurrentPageNumber();
    // The centre of the tab cell: 300 + 18 / 2 across and y + 42 / 2 down.
    const juce::Point<float> at{300 + 9, static_cast<float>(row.y + 21)};
    section->mouseDown(eventAt(309, row.y + 21, at, section.get()));
    section->mouseUp(eventAt(309, row.y + 21, at, section.get()));
    // The page must actually change, or the checks below would pass for a press that did nothing.
    EXPECT_NE(from, row.firstPage);
    EXPECT_EQ(section->getCurrentPageNumber(), row.firstPage);
    EXPECT_EQ(section->getCurrentTab(), row.tab);
    EXPECT_EQ(section->getAnimation(), nullptr) << "a jump, not a flip";
    EXPECT_EQ(section->getStateId(), SectionCatalog::normalState);
    // Previous shows on every first page except page 0; Next shows on all of them, since none is
    // the last page.
    EXPECT_EQ(section->getPreviousButton().isVisible(), row.firstPage != 0);
    EXPECT_TRUE(section->getNextButton().isVisible());
    EXPECT_TRUE(pageShown(row.firstPage));
  }
}

TEST_F(Catalog, AThumbnailDoubleClickFlipsToItsPage) {
  auto section = build();
  // The last icon on page 0 should be a thumbnail whose extra value is the page it leads to.
  const auto& icons = section->getPages()[0]->getIcons();
  ASSERT_FALSE(icons.empty());
  auto* thumbnail = dynamic_cast<QovJuce_TypeIcon_Thumbnail*>(icons.back().get());
  ASSERT_NE(thumbnail, nullptr);
  EXPECT_EQ(thumbnail->getExtra(), 6);
  // A double-click on it flips forward from page 0 and lands on page 6 once the flip is painted
  // out.
  thumbnail->mouseDoubleClick(eventAt(1, 1, {}, thumbnail));
  EXPECT_EQ(section->getStateId(), SectionCatalog::animeNextState);
  finishFlip(*section);
  EXPECT_EQ(section->getCurrentPageNumber(), 6);
}

TEST_F(Catalog, StoredPatchModeRefusesDragsAndClicksAndTintsThePage) {
  auto section = build();
  const juce::Image normal = painted(*section);
  section->setInactive(1);
  EXPECT_FALSE(section->canStartItemDrag());
  // A hovered icon is set, so the tinted paint includes the hover as well.
  section->getPages()[0]->setHoveredIcon(section->getPages()[0]->getIcons()[0].get());
  auto* thumbnail = section->getPages()[0]->getIcons()[0].get();
  // In this mode a double-click on the first icon starts no flip.
  section->iconDoubleClicked(thumbnail);
  EXPECT_EQ(section->getAnimation(), nullptr);
  const juce::Image tinted = painted(*section);
  // The tinted paint differs from the normal one by more than 16 in at least one channel.
  EXPECT_GT(yelt::test::largestDifference(normal, tinted), 16);
  section->setInactive(0);
  EXPECT_TRUE(section->canStartItemDrag());
}

TEST_F(Catalog, ASecondSectionReusesThePagePictures) {
  auto first = build();
  auto second = build();
  ASSERT_EQ(first->getPages().size(), second->getPages().size());
  for (size_t i = 0; i < first->getPages().size(); ++i)
    EXPECT_EQ(first->getPages()[i]->getPageImage(), second->getPages()[i]->getPageImage()) << i;
  // The first section gone, the second still draws its pages.
  first.reset();
  // The picture outlives the section that built it.
  EXPECT_TRUE(second->getPages()[3]->getPageImage().isValid());
}

// The install image the demo installs: its catalog reads, and every type it
// names has an archive there whose thumbnail loads.
TEST_F(Catalog, TheInstallImagesCatalogNamesItsTypesWithThumbnails) {
  // Points the fixture at the demo's install image instead of the test folder.
  installPath.value = YELT_QOV_INSTALL_IMAGE;
  auto section = build();
  ASSERT_EQ(section->getPages().size(), 4u);
  EXPECT_FALSE(log.lines.contains("Failed read Xml file."));
  int items = 0;
  for (const auto& page : section->getPages()) {
    // The thumbnail page holds links to pages rather than types, so only item pages are checked.
    if (page->isThumbnail()) continue;
    for (const auto& icon : page->getIcons()) {
      const juce::String type = icon->getInfo(QovJuce_TypeIcon::targetInfo)->text;
      // Each item's target type must load a valid thumbnail from its archive.
      EXPECT_TRUE(TypeLib(type.toStdString(), nullptr, false, true).getThumbnailImage().isValid()) << type;
      ++items;
    }
  }
  EXPECT_EQ(items, 5);
  EXPECT_EQ(section->findCatalogName("TestCabi"), "Test Cabinet");
}

TEST_F(Catalog, MissingOrGappedPageNumbersChangeNothing) {
  // A root with no pages element yields no pages and no current page.
  auto empty = build(write("<c/>"));
  EXPECT_TRUE(empty->getPages().empty());
  EXPECT_EQ(empty->getCurrentPage(), nullptr);
  // Turning, going to page 0 and painting all do nothing; the paint leaves the canvas fully
  // transparent.
  empty->turnPage(1, 1);
  EXPECT_EQ(empty->getAnimation(), nullptr);
  EXPECT_FALSE(empty->goToPage(0));
  EXPECT_EQ(yelt::test::largestDifference(painted(*empty), juce::Image(juce::Image::ARGB, 333, 424, true)), 0);

  auto gapped = build(write(R"(<c><pages><page page-index="0"/><page page-index="2"/><page page-index="7"/></pages></c>)"));
  // Page indices are 0, 2 and 7. Asking for page 1, which does not exist, keeps page 0; page 2 is
  // found by its index.
  gapped->showPage(1, true);
  EXPECT_EQ(gapped->getCurrentPageNumber(), 0);
  gapped->showPage(2, true);
  EXPECT_EQ(gapped->getCurrentPageNumber(), 2);
}

}  // namespace
