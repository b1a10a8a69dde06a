// The name table under a real pointer and keyboard: a cell dragged onto
// another is a move, a drag held beside the table scrolls only the bar of
// that direction, and a cell renamed in its floating editor.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/editor/EditableTable.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/window_driver.h"
#include "tests/support/x_display.h"

namespace {

namespace driver = yelt::test::window_driver;
using yelt::test::runMessagesFor;
using yelt::test::runMessagesUntil;

// The last place a drag was seen at inside the window: the pointer's last
// move, once the window took it.
struct DragSeen : juce::MouseListener {
  void mouseDrag(const juce::MouseEvent& event) override { at = event.getScreenPosition(); }
  juce::Point<int> at;
};

struct Moves : EditableTableListener {
  bool textChangeRequest(EditableTable&, const juce::String& newText, int, int) override {
    renames.push_back(newText.toStdString());
    return true;
  }
  bool selectionChangeRequest(EditableTable&, int, int) override { return acceptSelection; }
  void selectionChanged(EditableTable&, int, int) override {}
  void cellMoved(EditableTable&, int newColumn, int newRow, int oldColumn, int oldRow) override {
    moves.push_back({newColumn, newRow, oldColumn, oldRow});
  }
  std::vector<std::vector<int>> moves;
  std::vector<std::string> renames;
  bool acceptSelection = true;
};

// A 316 x 216 table (300 x 200 of cells shown) at 40, 40 of its window.
class Window : public juce::Component, public juce::DragAndDropContainer {
 public:
  Window() {
    table.numRows = 20;
    table.numColumns = 5;
    table.showVerticalBar = table.showHorizontalBar = true;
    table.setRowHeights();
    table.setColumnWidths(100);
    table.setBounds(40, 40, 316, 216);
    table.build();
    table.setListener(&listener);
    addAndMakeVisible(table);
    setBounds(100, 100, 500, 400);
    addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    setVisible(true);
    addMouseListener(&seen, true);
  }
  ~Window() override { removeMouseListener(&seen); }
  unsigned long id() { return reinterpret_cast<unsigned long>(getWindowHandle()); }
  EditableTable table;
  Moves listener;
  DragSeen seen;
};

class EditableTableWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(yelt::test::displayForWindows());
    window = std::make_unique<Window>();
    ASSERT_TRUE(runMessagesUntil([&] { return driver::viewable(window->id()); }));
  }
  // Presses on a point of the table and moves there in steps, until the
  // window took the last move.
  void pressAndMove(int fromX, int fromY, int toX, int toY) {
    driver::move_pointer_in(window->id(), 40 + fromX, 40 + fromY);
    runMessagesFor(60);
    driver::press();
    runMessagesFor(60);
    for (int step = 1; step <= 6; ++step) {
      driver::move_pointer_in(window->id(), 40 + fromX + (toX - fromX) * step / 6,
                              40 + fromY + (toY - fromY) * step / 6);
      runMessagesFor(60);
    }
    const juce::Point<int> last = window->localPointToGlobal(juce::Point<int>(40 + toX, 40 + toY));
    ASSERT_TRUE(runMessagesUntil([&] { return window->seen.at == last; })) << "the last move never arrived";
  }
  // Releases, until the drag (if any) ended.
  void release() {
    driver::release();
    ASSERT_TRUE(runMessagesUntil([&] { return !window->table.isDragging() && !window->isDragAndDropActive(); }));
  }
  std::unique_ptr<Window> window;
};

TEST_F(EditableTableWindow, ACellDroppedOnAnotherIsAMove) {
  pressAndMove(50, 24, 250, 88);  // column 0 row 1 onto column 2 row 5
  EXPECT_TRUE(window->table.isDragging());
  EXPECT_EQ(window->getCurrentDragDescription().toString(), "QOV_DND_TABLE");
  release();
  EXPECT_EQ(window->listener.moves, (std::vector<std::vector<int>>{{2, 5, 0, 1}}));
}

TEST_F(EditableTableWindow, ARefusedSelectionStartsNoDrag) {
  window->listener.acceptSelection = false;
  pressAndMove(150, 24, 250, 88);
  EXPECT_FALSE(window->table.isDragging());
  EXPECT_FALSE(window->isDragAndDropActive());
  release();
  // The selected cell itself still drags.
  pressAndMove(50, 8, 250, 88);
  EXPECT_TRUE(window->table.isDragging());
  release();
  EXPECT_EQ(window->listener.moves, (std::vector<std::vector<int>>{{2, 5, 0, 0}}));
}

TEST_F(EditableTableWindow, HeldBesideTheTableOnlyThatDirectionsBarMoves) {
  pressAndMove(250, 50, 340, 50);  // right of the visible area, within its height
  EXPECT_TRUE(runMessagesUntil([&] { return window->table.getHorizontalBar().getCurrentRangeStart() > 0.0; }));
  EXPECT_EQ(window->table.getVerticalBar().getCurrentRangeStart(), 0.0);
  release();

  const double horizontal = window->table.getHorizontalBar().getCurrentRangeStart();
  pressAndMove(250, 150, 250, 230);  // below it
  EXPECT_TRUE(runMessagesUntil([&] { return window->table.getVerticalBar().getCurrentRangeStart() > 0.0; }));
  EXPECT_EQ(window->table.getHorizontalBar().getCurrentRangeStart(), horizontal);
  release();
  // The drop landed outside the cells: no move.
  EXPECT_TRUE(window->listener.moves.empty());
  // No scrolling without a drag.
  const double vertical = window->table.getVerticalBar().getCurrentRangeStart();
  runMessagesFor(300);
  EXPECT_EQ(window->table.getVerticalBar().getCurrentRangeStart(), vertical);
}

TEST_F(EditableTableWindow, ARenameTypedIntoTheFloatingEditor) {
  window->table.setCellText(0, 0, "Crunch");
  driver::move_pointer_in(window->id(), 90, 48);
  runMessagesFor(60);
  driver::click();
  runMessagesFor(100);
  // One run of the tool: a busy machine cannot stretch the two clicks apart.
  driver::double_click();
  ModalEditLabel* label = window->table.cell(0, 0);
  ASSERT_TRUE(runMessagesUntil([&] { return label->isBeingEdited(); }));
  EXPECT_TRUE(label->isOnDesktop());
  EXPECT_EQ(label->getScreenBounds(), window->table.localAreaToGlobal(window->table.cellBounds(0, 0)));
  driver::key("ctrl+a");
  runMessagesFor(60);
  driver::key("L e a d slash");
  runMessagesFor(60);
  driver::key("Return");
  EXPECT_TRUE(runMessagesUntil([&] { return !label->isOnDesktop(); }));
  EXPECT_EQ(window->listener.renames, std::vector<std::string>{"Lead"});
  EXPECT_FALSE(label->isOnDesktop());
  EXPECT_EQ(label->getParentComponent(), nullptr);
  EXPECT_EQ(window->table.getCellText(0, 0), "Lead");
}

}  // namespace
