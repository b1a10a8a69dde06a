// The name table headless: its geometry with the bars at several places,
// numbering, selection, drops, editing and painting, with a listener that
// records what the table asks and reports.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/editor/EditableTable.h"
#include "plugin/editor/QovDragDescriptions.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/pixel_probes.h"
#include "tests/support/synthetic_mouse.h"

namespace {

using juce::Point;
using juce::Rectangle;

// Each callback is recorded as a string with column before row. Requests are answered from
// acceptRename and acceptSelection, so a test can refuse them.
struct RecordingListener : EditableTableListener {
  bool textChangeRequest(EditableTable&, const juce::String& newText, int column, int row) override {
    calls.push_back("rename " + std::to_string(column) + "," + std::to_string(row) + " " + newText.toStdString());
    return acceptRename;
  }
  bool selectionChangeRequest(EditableTable&, int column, int row) override {
    calls.push_back("ask " + std::to_string(column) + "," + std::to_string(row));
    return acceptSelection;
  }
  void selectionChanged(EditableTable&, int column, int row) override {
    calls.push_back("selected " + std::to_string(column) + "," + std::to_string(row));
  }
  void cellMoved(EditableTable&, int newColumn, int newRow, int oldColumn, int oldRow) override {
    calls.push_back("moved " + std::to_string(newColumn) + "," + std::to_string(newRow) + " from " +
                    std::to_string(oldColumn) + "," + std::to_string(oldRow));
  }
  std::vector<std::string> calls;
  bool acceptRename = true;
  bool acceptSelection = true;
};

// 5 columns of 100 by 20 rows of 16 in a 316 x 216 table: with both bars
// 300 x 200 of it shows.
void makeTable(EditableTable& table, bool vertical = true, bool horizontal = true, int rows = 20, int columns = 5) {
  table.numRows = rows;
  table.numColumns = columns;
  table.showVerticalBar = vertical;
  table.showHorizontalBar = horizontal;
  table.setRowHeights();
  table.setColumnWidths(100);
  table.setBounds(0, 0, 316, 216);
  // Build applies the fields and sizes set above to the cells; the numbering test calls it again
  // after clearing numbered to redo the prefixes.
  table.build();
}

juce::MouseEvent at(EditableTable& table, int x, int y) {
  // A synthetic left-button event at table-local x, y, with the mouse-down position at the same
  // point, as a press or double click needs.
  return yelt::test::mouseEventAt({float(x), float(y)}, juce::ModifierKeys::leftButtonModifier, {float(x), float(y)}, &table);
}

juce::DragAndDropTarget::SourceDetails dropAt(juce::Component* source, int x, int y) {
  // Carries the table's own drag description; the source is whatever the caller passes, null in
  // most drop tests.
  return {QovDragDescription::table, source, {x, y}};
}

TEST(EditableTableGeometry, CellsAndHitsFollowBothBars) {
  EditableTable table;
  makeTable(table);
  struct Case {
    int horizontal, vertical;
    int column, row;
    Rectangle<int> bounds;
  };
  // Bar offsets subtract from cell positions. Column 3, row 2 sits at 300, 32; a horizontal start
  // of 50 brings column 1 from 100 to 50; a vertical 40 brings row 5 from 80 to 40; at 200, 120
  // row 19 (304) shows at 184.
  for (const Case& c : std::vector<Case>{{0, 0, 0, 0, {0, 0, 100, 16}},
                                         {0, 0, 3, 2, {300, 32, 100, 16}},
                                         {50, 0, 1, 0, {50, 0, 100, 16}},
                                         {0, 40, 2, 5, {200, 40, 100, 16}},
                                         {200, 120, 4, 19, {200, 184, 100, 16}}}) {
    SCOPED_TRACE(testing::Message() << "bars at " << c.horizontal << ", " << c.vertical);
    table.getHorizontalBar().setCurrentRangeStart(c.horizontal);
    table.getVerticalBar().setCurrentRangeStart(c.vertical);
    EXPECT_EQ(table.cellBounds(c.column, c.row), c.bounds);
    // The hit test at each cell's centre must give back the same column and row.
    const auto hit = table.cellAt(c.bounds.getCentre());
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(*hit, Point<int>(c.column, c.row));
  }
  // A hidden bar's position does not count.
  EditableTable plain;
  makeTable(plain, false, false);
  // With both bars hidden, a vertical start of 64 leaves cell 1, 1 at 100, 16.
  plain.getVerticalBar().setCurrentRangeStart(64);
  EXPECT_EQ(plain.cellBounds(1, 1), Rectangle<int>(100, 16, 100, 16));
  // Past the last column or row counts as one beyond.
  EXPECT_EQ(*plain.cellAt({510, 330}), Point<int>(5, 20));
}

TEST(EditableTableGeometry, BarsSpanTheTotalsAndShowTheVisibleParts) {
  EditableTable table;
  makeTable(table);
  // Each bar runs the full 216 or 316 along its edge. The limits are the totals, 20 x 16 = 320 and
  // 5 x 100 = 500, and the visible sizes are 216 - 16 and 316 - 16.
  EXPECT_EQ(table.getVerticalBar().getBounds(), Rectangle<int>(300, 0, 16, 216));
  EXPECT_EQ(table.getHorizontalBar().getBounds(), Rectangle<int>(0, 200, 316, 16));
  EXPECT_EQ(table.getVerticalBar().getMaximumRangeLimit(), 320.0);
  EXPECT_EQ(table.getVerticalBar().getCurrentRangeSize(), 200.0);
  EXPECT_EQ(table.getHorizontalBar().getMaximumRangeLimit(), 500.0);
  EXPECT_EQ(table.getHorizontalBar().getCurrentRangeSize(), 300.0);
}

TEST(EditableTableGeometry, ScrollToSelectedMakesTheLeastMove) {
  EditableTable table;
  makeTable(table);
  struct Case {
    int horizontalBefore, verticalBefore, column, row, horizontalAfter, verticalAfter;
  };
  // Column 4 ends at 500, so start 500 - 300 = 200; row 19 ends at 320, so start 120. From 150,
  // 100, column 1 and row 3 pull back to 100 and 48. Row 12 spans 192..208, one past the visible
  // 200, so the start moves only 8.
  for (const Case& c : std::vector<Case>{{0, 0, 0, 0, 0, 0},        // in view: no move
                                         {0, 0, 4, 19, 200, 120},   // right and bottom edges meet
                                         {150, 100, 1, 3, 100, 48},  // left and top edges meet
                                         {0, 0, 2, 12, 0, 8}}) {    // partly hidden row
    table.getHorizontalBar().setCurrentRangeStart(c.horizontalBefore);
    table.getVerticalBar().setCurrentRangeStart(c.verticalBefore);
    // selectCell takes row then column, the reverse of cellBounds.
    table.selectCell(c.row, c.column);
    table.scrollToSelected();
    EXPECT_EQ(table.getHorizontalBar().getCurrentRangeStart(), c.horizontalAfter) << c.column << "," << c.row;
    EXPECT_EQ(table.getVerticalBar().getCurrentRangeStart(), c.verticalAfter) << c.column << "," << c.row;
  }
}

TEST(EditableTableCells, NumbersRunDownEachColumnFirst) {
  EditableTable table;
  makeTable(table, false, false, 8, 4);
  // Numbers run down each column: with 8 rows, row 2 of column 3 is 3 * 8 + 2 = 26, zero-padded to
  // three digits. Names are row_column.
  EXPECT_EQ(table.cell(2, 3)->getPrefix(), "026: ");
  EXPECT_EQ(table.cell(0, 0)->getPrefix(), "000: ");
  EXPECT_EQ(table.cell(7, 0)->getName(), "7_0");
  table.numbered = false;
  table.build();
  EXPECT_EQ(table.cell(2, 3)->getPrefix(), "");
}

TEST(EditableTableCells, CellsOutsideTheGridAreIgnored) {
  EditableTable table;
  makeTable(table, false, false, 4, 2);
  table.selectCell(1, 1);
  // None of these lies inside 4 x 2, so setCellText and selectCell do nothing and getCellText
  // returns empty.
  for (auto [row, column] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {4, 0}, {0, 2}}) {
    table.setCellText(row, column, "x");
    table.selectCell(row, column);
    EXPECT_EQ(table.getCellText(row, column), "");
  }
  EXPECT_EQ(table.getSelectedRow(), 1);
  EXPECT_EQ(table.getSelectedColumn(), 1);
  EXPECT_TRUE(table.cell(1, 1)->selected);
}

TEST(EditableTableSelection, APressAsksThenMovesTheMarkAndReports) {
  EditableTable table;
  RecordingListener listener;
  table.setListener(&listener);
  makeTable(table);
  // 150, 40 falls in column 1 (100..200) and row 2 (32..48). The listener is asked first and told
  // second.
  table.mouseDown(at(table, 150, 40));  // column 1, row 2
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"ask 1,2", "selected 1,2"}));
  EXPECT_TRUE(table.cell(2, 1)->selected);
  EXPECT_FALSE(table.cell(0, 0)->selected);
  listener.calls.clear();
  table.mouseDown(at(table, 150, 40));  // the selected cell: nothing to ask
  EXPECT_TRUE(listener.calls.empty());
}

TEST(EditableTableSelection, ARefusedSelectionKeepsTheMark) {
  EditableTable table;
  RecordingListener listener;
  // A refused request leaves the mark on 0, 0, where a fresh table starts.
  listener.acceptSelection = false;
  table.setListener(&listener);
  makeTable(table);
  table.mouseDown(at(table, 150, 40));
  EXPECT_EQ(listener.calls, std::vector<std::string>{"ask 1,2"});
  EXPECT_EQ(table.getSelectedColumn(), 0);
  EXPECT_EQ(table.getSelectedRow(), 0);
  EXPECT_TRUE(table.cell(0, 0)->selected);
  EXPECT_FALSE(table.cell(2, 1)->selected);
}

TEST(EditableTableDrop, OnlyAnotherVisibleCellIsAMove) {
  EditableTable table;
  RecordingListener listener;
  table.setListener(&listener);
  makeTable(table);
  table.selectCell(3, 0);
  // 50, 56 is row 3, column 0, the selected cell. The next two points land on the bars, at x of
  // 300 or more and y of 200 or more, and the last lies left of the table.
  table.itemDropped(dropAt(nullptr, 50, 56));    // the selected cell itself
  table.itemDropped(dropAt(nullptr, 305, 50));   // on the vertical bar
  table.itemDropped(dropAt(nullptr, 50, 205));   // on the horizontal bar
  table.itemDropped(dropAt(nullptr, -3, 50));    // left of the table
  EXPECT_TRUE(listener.calls.empty());
  table.itemDropped(dropAt(nullptr, 150, 40));
  // Reported as the new column and row, then the old ones.
  EXPECT_EQ(listener.calls, std::vector<std::string>{"moved 1,2 from 0,3"});
  // Scrolled, the same point is another cell.
  listener.calls.clear();
  // Two rows scrolled, so 40 now lies in row 4.
  table.getVerticalBar().setCurrentRangeStart(32);
  table.itemDropped(dropAt(nullptr, 150, 40));
  EXPECT_EQ(listener.calls, std::vector<std::string>{"moved 1,4 from 0,3"});
}

TEST(EditableTableDrop, BelowAShortGridTheDropClampsToTheLastRow) {
  EditableTable table;
  RecordingListener listener;
  table.setListener(&listener);
  makeTable(table, false, false, 4, 2);  // 200 x 64 of cells in 316 x 216
  // 250, 150 is beyond both the 200-wide and the 64-high cells, and the drop clamps to column 1,
  // row 3. cellAt alone would give one beyond.
  table.itemDropped(dropAt(nullptr, 250, 150));
  EXPECT_EQ(listener.calls, std::vector<std::string>{"moved 1,3 from 0,0"});
}

TEST(EditableTableDrop, OnlyItsOwnDragsAreWelcome) {
  EditableTable table;
  makeTable(table);
  juce::Component other;
  EXPECT_FALSE(table.isInterestedInDragSource({QovDragDescription::table, &other, {10, 10}}));
  // The table description from another component is refused, as is a catalog description.
  EXPECT_FALSE(table.isInterestedInDragSource({QovDragDescription::fromCatalog, nullptr, {10, 10}}));
}

// The editor the label opens, as its user gets it.
class OpenLabel : public ModalEditLabel {
 public:
  OpenLabel() : ModalEditLabel("x", 0, 0) {}
  // The caller takes ownership of the editor that createEditorComponent returns.
  std::unique_ptr<juce::TextEditor> editor() { return std::unique_ptr<juce::TextEditor>(createEditorComponent()); }
};

TEST(EditableTableEditor, TheEditorTakesTwentyFourCharactersOfTheSet) {
  OpenLabel label;
  auto editor = label.editor();
  editor->insertTextAtCaret("Clean Lead *2/3\\:\"<>?|");
  EXPECT_EQ(editor->getText(), "Clean Lead 23");
  editor->insertTextAtCaret("!#$%&'()+,-.;=[]^_{}~@`");
  EXPECT_EQ(editor->getText().length(), 24);
  // 13 plus 11 of the second string reach the 24 cap; the rest, and any later typing, is cut off.
  EXPECT_EQ(editor->getText(), "Clean Lead 23!#$%&'()+,-");
  editor->insertTextAtCaret("x");
  EXPECT_EQ(editor->getText(), "Clean Lead 23!#$%&'()+,-");
}

class EditableTableEditing : public ::testing::Test {
 protected:
  void SetUp() override {
    table.setListener(&listener);
    makeTable(table);
    table.setCellText(2, 1, "Crunch");
    // Crunch sits at row 2, column 1 and is selected, so the double click at 150, 40 in edit opens
    // it.
    table.selectCell(2, 1);
  }
  // A double-click on the selected cell, a typed name, Enter or Escape.
  void edit(const juce::String& typed, const juce::KeyPress& key) {
    table.mouseDoubleClick(at(table, 150, 40));
    ModalEditLabel* label = table.cell(2, 1);
    ASSERT_TRUE(label->isBeingEdited());
    // While it is being edited the label must be a child of the table.
    ASSERT_EQ(label->getParentComponent(), &table);
    // The text is set without notifying, so only the key decides between a rename and a cancel.
    label->getCurrentTextEditor()->setText(typed, false);
    label->getCurrentTextEditor()->keyPressed(key);
    // The editor posts its keys to itself.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
  }
  EditableTable table;
  RecordingListener listener;
};

TEST_F(EditableTableEditing, EnterAsksForTheNewNameAndTheLabelLeavesTheTable) {
  edit("Lead", juce::KeyPress(juce::KeyPress::returnKey));
  EXPECT_EQ(listener.calls, std::vector<std::string>{"rename 1,2 Lead"});
  EXPECT_EQ(table.getCellText(2, 1), "Lead");
  // Once confirmed, the label stops editing and is detached from the table.
  EXPECT_FALSE(table.cell(2, 1)->editing);
  EXPECT_EQ(table.cell(2, 1)->getParentComponent(), nullptr);
}

TEST_F(EditableTableEditing, ARefusedRenameRestoresTheText) {
  listener.acceptRename = false;
  edit("Lead", juce::KeyPress(juce::KeyPress::returnKey));
  EXPECT_EQ(listener.calls, std::vector<std::string>{"rename 1,2 Lead"});
  EXPECT_EQ(table.getCellText(2, 1), "Crunch");
}

TEST_F(EditableTableEditing, EscapeOrAnUnchangedNameAsksNothing) {
  // Escape cancels. Enter on an unchanged name asks nothing either.
  edit("Lead", juce::KeyPress(juce::KeyPress::escapeKey));
  edit("Crunch", juce::KeyPress(juce::KeyPress::returnKey));
  EXPECT_TRUE(listener.calls.empty());
  EXPECT_EQ(table.getCellText(2, 1), "Crunch");
}

TEST_F(EditableTableEditing, OnlyTheSelectedCellOfAnEditableTableOpens) {
  // 50, 40 is column 0, not the selected column 1, so nothing opens; with editable cleared, even
  // the selected cell stays closed.
  table.mouseDoubleClick(at(table, 50, 40));
  EXPECT_FALSE(table.cell(2, 0)->isBeingEdited());
  table.editable = false;
  table.mouseDoubleClick(at(table, 150, 40));
  EXPECT_FALSE(table.cell(2, 1)->isBeingEdited());
}

TEST(EditableTablePaint, GridLinesTheMarkAndTheEditedCell) {
  EditableTable table;
  makeTable(table);
  // A text wider than its 100-pixel cell, to show that painting clips at the cell edge.
  table.setCellText(0, 0, "WWWWWWWWWWWWWWWWWWWW");
  table.selectCell(1, 0);
  juce::Image picture(juce::Image::ARGB, 316, 216, true);
  {
    juce::Graphics g(picture);
    table.paint(g);
  }
  using yelt::test::pixel;
  const juce::Colour grid = EditableTable::gridColour();
  // Column 0 ends at x 99 and row 0 at y 15. Row 1 (16..31) is selected and filled with the grid
  // colour, and x 299 is the last column of the visible 300.
  EXPECT_EQ(pixel(picture, 99, 5), grid);    // right edge of cell 0,0
  EXPECT_EQ(pixel(picture, 50, 15), grid);   // its bottom edge
  EXPECT_EQ(pixel(picture, 1, 5), juce::Colours::black);  // its background
  EXPECT_EQ(pixel(picture, 1, 21), grid);    // the selected cell's background
  EXPECT_EQ(pixel(picture, 299, 100), grid);  // the visible area's outline
  // The text spills no further than its cell.
  EXPECT_EQ(pixel(picture, 101, 5), juce::Colours::black);

  // The cell being edited is left to its editor.
  table.mouseDoubleClick(at(table, 50, 20));
  juce::Image editing(juce::Image::ARGB, 316, 216, true);
  {
    juce::Graphics g(editing);
    table.paint(g);
  }
  // The selected cell at 50, 20 is now open, so its grid-colour fill gives way to black across the
  // row.
  for (int x = 1; x < 99; x += 7) EXPECT_EQ(pixel(editing, x, 21), juce::Colours::black) << x;
}

TEST(EditableTableWheel, OneStepOfTheVerticalBarElseTheHorizontal) {
  EditableTable table;
  makeTable(table);
  // A negative deltaY moves one 16-pixel row down, and a positive one moves back.
  juce::MouseWheelDetails down{0.0f, -0.5f, false, false, false};
  juce::MouseWheelDetails up{0.0f, 0.5f, false, false, false};
  table.mouseWheelMove(at(table, 10, 10), down);
  EXPECT_EQ(table.getVerticalBar().getCurrentRangeStart(), 16.0);
  table.mouseWheelMove(at(table, 10, 10), up);
  EXPECT_EQ(table.getVerticalBar().getCurrentRangeStart(), 0.0);
  // Over a bar the wheel reaches the table too.
  table.getVerticalBar().mouseWheelMove(at(table, 305, 10).getEventRelativeTo(&table.getVerticalBar()), down);
  EXPECT_EQ(table.getVerticalBar().getCurrentRangeStart(), 16.0);

  EditableTable wide;
  makeTable(wide, false, true);
  wide.mouseWheelMove(at(wide, 10, 10), down);
  // Without a vertical bar the wheel drives the horizontal bar, by the same 16.
  EXPECT_EQ(wide.getHorizontalBar().getCurrentRangeStart(), 16.0);
}

}  // namespace
