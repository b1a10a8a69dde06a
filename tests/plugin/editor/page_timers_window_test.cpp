// The catalog and the patch page in the idle editor's real window: their
// timers (the flip's frames, the table's auto-scroll) run only during a
// flip or a drag. Shown and left alone, neither page is repainted; during a
// flip the catalog is, during a drag held beside the patch grid the grid
// scrolls; once the flip or the drag ends, both are still again.
#include <gtest/gtest.h>

#include "plugin/editor/GuiMain.h"
#include "plugin/editor/SectionCatalog.h"
#include "plugin/editor/SectionPatch.h"
#include "tests/plugin/editor/catalog_fixture.h"
#include "tests/support/editor_instance.h"
#include "tests/support/juce_environment.h"
#include "tests/support/window_driver.h"
#include "tests/support/x_display.h"

namespace {

namespace driver = yelt::test::window_driver;
using yelt::test::runMessagesFor;
using yelt::test::runMessagesUntil;

// The editor's window: counts the paints that reach the watched area.
class PaintCounter : public juce::Component {
 public:
  explicit PaintCounter(juce::Component& editor) {
    addAndMakeVisible(editor);
    setSize(editor.getWidth(), editor.getHeight());
  }
  void paintOverChildren(juce::Graphics& g) override {
    if (g.clipRegionIntersects(watched)) ++paints;
  }
  unsigned long id() { return getPeer() ? reinterpret_cast<unsigned long>(getPeer()->getNativeHandle()) : 0ul; }
  juce::Rectangle<int> watched;
  int paints = 0;
};

class PageTimers : public catalogtest::CatalogTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(yelt::test::displayForWindows());
    editor = std::make_unique<GuiMain>(yelt::test::editorInstance(processor, controller));
    window = std::make_unique<PaintCounter>(*editor);
    driver::move_pointer(1590, 1190);  // nothing hovers
    window->setTopLeftPosition(40, 40);
    window->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    window->setVisible(true);
    ASSERT_TRUE(runMessagesUntil([&] { return window->id() && driver::viewable(window->id()); }));
    runMessagesFor(500);  // the first paints
  }
  void TearDown() override {
    if (window) window->removeFromDesktop();
    window.reset();
    editor.reset();
  }
  // Shows the page of that tab and watches it once its first paints have
  // passed (a quiet 500 ms).
  void show(int tab, juce::Component& page) {
    editor->onTabChanged(tab, 1);
    window->watched = window->getLocalArea(&page, page.getLocalBounds());
    ASSERT_FALSE(window->watched.isEmpty());
    quiet();
  }
  // Until a quiet 500 ms has passed (at most 20 tries): the last paints of
  // a change come on the loop's own time.
  void quiet() {
    for (int i = 0; i < 20; ++i)
      if (idlePaints(500) == 0) break;
  }
  // The paints of the watched area over `ms` of leaving it alone.
  int idlePaints(int ms) {
    window->paints = 0;
    runMessagesFor(ms);
    return window->paints;
  }

  yelt::test::StubProcessor processor;
  yelt::test::ScriptedController controller;
  std::unique_ptr<GuiMain> editor;
  std::unique_ptr<PaintCounter> window;
};

TEST_F(PageTimers, TheCatalogRepaintsOnlyWhileItFlips) {
  auto* catalog = dynamic_cast<SectionCatalog*>(editor->getCatalog());
  ASSERT_NE(catalog, nullptr);
  show(0, *catalog);
  EXPECT_EQ(idlePaints(1000), 0) << "the catalog shown and left alone";

  window->paints = 0;
  ASSERT_TRUE(catalog->goToPage(3));
  EXPECT_TRUE(runMessagesUntil([&] { return catalog->getAnimation() == nullptr; })) << "the flip ends";
  EXPECT_GE(window->paints, 10) << "one paint per frame of the flip";
  EXPECT_EQ(catalog->getCurrentPageNumber(), 3);

  quiet();  // the last frame's page and buttons
  EXPECT_EQ(idlePaints(1000), 0) << "after the flip";
}

TEST_F(PageTimers, ThePatchGridScrollsOnlyWhileADragIsHeldBesideIt) {
  auto* patch = dynamic_cast<SectionPatch*>(editor->getPatch());
  ASSERT_NE(patch, nullptr);
  show(3, *patch);
  EXPECT_EQ(idlePaints(1000), 0) << "the patch page shown and left alone";

  EditableTable& grid = patch->getPatchTable();
  window->watched = window->getLocalArea(&grid, grid.getLocalBounds());
  const juce::Point<int> cell = window->getLocalPoint(&grid, juce::Point<int>(60, 8));  // the selected cell
  const juce::Point<int> beside = window->getLocalPoint(&grid, juce::Point<int>(grid.getWidth() + 30, 8));
  driver::move_pointer_in(window->id(), cell.x, cell.y);
  runMessagesFor(60);
  driver::press();
  runMessagesFor(60);
  for (int step = 1; step <= 6; ++step) {
    driver::move_pointer_in(window->id(), cell.x + (beside.x - cell.x) * step / 6, cell.y);
    runMessagesFor(60);
  }
  ASSERT_TRUE(runMessagesUntil([&] { return grid.isDragging(); }));
  window->paints = 0;
  EXPECT_TRUE(runMessagesUntil([&] { return grid.getHorizontalBar().getCurrentRangeStart() > 0.0 && window->paints >= 1; }))
      << "the held drag scrolls, and the scrolled grid repaints";
  const double held = grid.getHorizontalBar().getCurrentRangeStart();
  EXPECT_TRUE(runMessagesUntil([&] { return grid.getHorizontalBar().getCurrentRangeStart() > held; }))
      << "and goes on scrolling while held";

  driver::release();
  EXPECT_TRUE(runMessagesUntil([&] { return !grid.isDragging(); }));
  driver::move_pointer(1590, 1190);
  quiet();
  const double scrolled = grid.getHorizontalBar().getCurrentRangeStart();
  window->watched = window->getLocalArea(patch, patch->getLocalBounds());
  EXPECT_EQ(idlePaints(1000), 0) << "after the drag";
  EXPECT_EQ(grid.getHorizontalBar().getCurrentRangeStart(), scrolled);
}

}  // namespace
