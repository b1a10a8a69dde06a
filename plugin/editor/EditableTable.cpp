/*
 * Implements the name-cell grid. build() makes one ModalEditLabel per cell, sized from rowHeights
 * and columnWidths, and paint() draws the visible labels itself into an off-screen image that
 * resized() discards. The scroll bars' positions are the pixel offsets behind cellBounds and
 * cellAt, so drawing and hit tests both follow them. A press selects a cell after asking the
 * listener. A drag from an armed press starts a drag with a DnDCompTable and an auto-scroll timer,
 * and a drop back on the table reports cellMoved. A double-click makes the selected label a child
 * only while it edits.
 */
#include "plugin/editor/EditableTable.h"

#include "plugin/core/foundation/YCursors.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/editor/QovDragDescriptions.h"
#include "plugin/editor/QovDragStart.h"

namespace {

// Width given to columns that build() adds beyond those setColumnWidths already sized.
constexpr int defaultColumnWidth = 64;
// Pixels scrolled per timer tick while a drag's pointer is beyond an edge.
constexpr int autoScrollX = 48;
constexpr int autoScrollY = 32;

juce::Font cellFont() { return juce::Font("Arial", 13.0f, juce::Font::plain).withHorizontalScale(0.925f); }

}  // namespace

EditableTable::EditableTable() {
  verticalBar.addListener(this);
  horizontalBar.addListener(this);
  // With auto-hide off, a shown bar stays visible even when all content fits.
  verticalBar.setAutoHide(false);
  horizontalBar.setAutoHide(false);
  addChildComponent(verticalBar);
  addChildComponent(horizontalBar);
}

EditableTable::~EditableTable() {
  // Stopped first so that no auto-scroll tick runs while the table is torn down.
  stopTimer();
  // An edit still open ends with its label, which must not call back.
  for (auto& row : cells)
    for (auto& label : row) label->setListener(nullptr);
}

// Overwrites every existing height. A negative numRows gives an empty list.
void EditableTable::setRowHeights() { rowHeights.assign(static_cast<size_t>(std::max(0, numRows)), rowHeight); }

void EditableTable::setColumnWidths(int width) {
  columnWidths.assign(static_cast<size_t>(std::max(0, numColumns)), width);
}

int EditableTable::totalWidth() const {
  int sum = 0;
  for (int w : columnWidths) sum += w;
  return sum;
}

int EditableTable::totalHeight() const {
  int sum = 0;
  for (int h : rowHeights) sum += h;
  return sum;
}

int EditableTable::horizontalOffset() const {
  return showHorizontalBar ? juce::roundToInt(horizontalBar.getCurrentRangeStart()) : 0;
}

int EditableTable::verticalOffset() const {
  return showVerticalBar ? juce::roundToInt(verticalBar.getCurrentRangeStart()) : 0;
}

void EditableTable::build() {
  numRows = std::max(0, numRows);
  numColumns = std::max(0, numColumns);
  // resize keeps existing entries, so widths set earlier by setColumnWidths survive; only new
  // entries get the defaults.
  rowHeights.resize(static_cast<size_t>(numRows), rowHeight);
  columnWidths.resize(static_cast<size_t>(numColumns), defaultColumnWidth);
  cells.clear();
  cells.resize(static_cast<size_t>(numRows));
  for (int r = 0; r < numRows; ++r) {
    for (int c = 0; c < numColumns; ++c) {
      // The label keeps c and r as its column and row, which textChangeRequest passes on to the
      // listener.
      auto label = std::make_unique<ModalEditLabel>(juce::String::formatted("%d_%d", r, c), c, r);
      label->setColours(juce::Colours::black, gridColour(), gridColour(), juce::Colours::black);
      label->setFont(cellFont());
      label->setBorderSize(juce::BorderSize<int>(0, 2, 0, 0));
      label->setSize(columnWidths[static_cast<size_t>(c)], rowHeights[static_cast<size_t>(r)]);
      label->setListener(this);
      // Numbers run down each column: in a 10-row grid, row 2 of column 3 gets the prefix "032: ".
      if (numbered) label->setPrefix(juce::String::formatted("%03d: ", c * numRows + r));
      cells[static_cast<size_t>(r)].push_back(std::move(label));
    }
  }
  // A selection that no longer fits the new grid falls back to 0, 0. In an empty grid, selectCell
  // then does nothing.
  if (selectedRow >= numRows || selectedColumn >= numColumns) selectedRow = selectedColumn = 0;
  selectCell(selectedRow, selectedColumn);

  verticalBar.setVisible(showVerticalBar);
  horizontalBar.setVisible(showHorizontalBar);
  resized();
  repaint();
}

void EditableTable::resized() {
  if (showVerticalBar) verticalBar.setBounds(getWidth() - barThickness, 0, barThickness, getHeight());
  if (showHorizontalBar) horizontalBar.setBounds(0, getHeight() - barThickness, getWidth(), barThickness);
  // The limits are the content size and the window is the visible size, so the largest start is
  // the content size minus the visible size.
  verticalBar.setRangeLimits(0.0, totalHeight());
  verticalBar.setCurrentRange(verticalBar.getCurrentRangeStart(), std::max(0, visibleHeight()));
  verticalBar.setSingleStepSize(rowHeight);
  horizontalBar.setRangeLimits(0.0, totalWidth());
  horizontalBar.setCurrentRange(horizontalBar.getCurrentRangeStart(), std::max(0, visibleWidth()));
  horizontalBar.setSingleStepSize(16);
  // The off-screen image follows the table's size.
  offscreen = {};
}

// Bounds-checked lookup. Callers treat null as the test for a cell outside the built grid.
ModalEditLabel* EditableTable::cell(int row, int column) const {
  if (row < 0 || row >= static_cast<int>(cells.size())) return nullptr;
  const auto& cellsOfRow = cells[static_cast<size_t>(row)];
  if (column < 0 || column >= static_cast<int>(cellsOfRow.size())) return nullptr;
  return cellsOfRow[static_cast<size_t>(column)].get();
}

void EditableTable::setCellText(int row, int column, const juce::String& text) {
  if (auto* label = cell(row, column)) {
    // No notification is sent, so a programmatic fill never reaches textChangeRequest.
    label->setText(text, juce::dontSendNotification);
    repaint();
  }
}

juce::String EditableTable::getCellText(int row, int column) const {
  auto* label = cell(row, column);
  return label ? label->getText() : juce::String();
}

void EditableTable::selectCell(int row, int column) {
  if (cell(row, column) == nullptr) return;
  // Every mark is cleared before one is set, so at most one cell is selected.
  for (auto& cellsOfRow : cells)
    for (auto& label : cellsOfRow) label->selected = false;
  cell(row, column)->selected = true;
  selectedRow = row;
  selectedColumn = column;
  repaint();
}

juce::Rectangle<int> EditableTable::cellBounds(int column, int row) const {
  int x = 0, y = 0;
  // Sums the sizes before the cell, then subtracts the scroll offsets. A cell past the grid sits
  // after the last one with size 0. Example: widths 64, 64, 80 and offset 20 give column 2 x =
  // 108.
  for (int c = 0; c < column && c < static_cast<int>(columnWidths.size()); ++c) x += columnWidths[static_cast<size_t>(c)];
  for (int r = 0; r < row && r < static_cast<int>(rowHeights.size()); ++r) y += rowHeights[static_cast<size_t>(r)];
  const int w = column >= 0 && column < static_cast<int>(columnWidths.size()) ? columnWidths[static_cast<size_t>(column)] : 0;
  const int h = row >= 0 && row < static_cast<int>(rowHeights.size()) ? rowHeights[static_cast<size_t>(row)] : 0;
  return {x - horizontalOffset(), y - verticalOffset(), w, h};
}

std::optional<juce::Point<int>> EditableTable::cellAt(juce::Point<int> point) const {
  const int x = point.x + horizontalOffset();
  const int y = point.y + verticalOffset();
  if (x < 0 || y < 0) return std::nullopt;
  int column = 0;
  // Walks the cumulative widths until x falls inside a column, and ends at numColumns when x is
  // past the total. Example with widths 64, 64: x 70 gives column 1, and x 200 gives 2.
  for (int sum = 0; column < numColumns; ++column) {
    sum += columnWidths[static_cast<size_t>(column)];
    if (x < sum) break;
  }
  int row = 0;
  for (int sum = 0; row < numRows; ++row) {
    sum += rowHeights[static_cast<size_t>(row)];
    if (y < sum) break;
  }
  return juce::Point<int>(column, row);
}

void EditableTable::scrollToSelected() {
  // Adds the offsets back to get content coordinates, which the bars' positions use.
  const juce::Rectangle<int> inContent =
      cellBounds(selectedColumn, selectedRow).translated(horizontalOffset(), verticalOffset());
  // Moves a bar only when the cell starts before the window or ends past it. Example: window 100
  // at 0 and a cell spanning 96..112 give start 12.
  auto leastMove = [](juce::ScrollBar& bar, int start, int end, int visible) {
    const int position = juce::roundToInt(bar.getCurrentRangeStart());
    if (start < position)
      bar.setCurrentRangeStart(start);
    else if (end > position + visible)
      bar.setCurrentRangeStart(end - visible);
  };
  if (showHorizontalBar) leastMove(horizontalBar, inContent.getX(), inContent.getRight(), visibleWidth());
  if (showVerticalBar) leastMove(verticalBar, inContent.getY(), inContent.getBottom(), visibleHeight());
  repaint();
}

void EditableTable::paintCell(juce::Graphics& g, const ModalEditLabel& label, juce::Rectangle<int> bounds) const {
  g.setColour(label.backgroundColour());
  g.fillRect(bounds);
  g.setColour(label.textColour());
  g.setFont(label.getFont());
  // Shared with the drag image. The prefix is drawn in front of the text, inset 2 pixels like the
  // label's border.
  g.drawText(label.getPrefix() + label.getText(), bounds.withTrimmedLeft(2), juce::Justification::centredLeft, false);
}

void EditableTable::paint(juce::Graphics& g) {
  if (getWidth() <= 0 || getHeight() <= 0) return;
  // Remade only when it is missing or its size differs from the component's.
  if (!offscreen.isValid() || offscreen.getBounds() != getLocalBounds())
    offscreen = juce::Image(juce::Image::RGB, getWidth(), getHeight(), true);
  const juce::Rectangle<int> visible = visibleArea();
  {
    juce::Graphics image(offscreen);
    // Black shows past the last row and column.
    image.fillAll(juce::Colours::black);
    // The clip keeps cells from drawing under the bars.
    image.reduceClipRegion(visible);
    // One walk down the rows and across the columns, stopping past the
    // visible area: a long list costs no more than the cells it shows.
    for (int r = 0, y = -verticalOffset(); r < numRows && y < visible.getBottom(); y += rowHeights[static_cast<size_t>(r++)]) {
      const int h = rowHeights[static_cast<size_t>(r)];
      if (y + h <= visible.getY()) continue;
      for (int c = 0, x = -horizontalOffset(); c < numColumns && x < visible.getRight();
           x += columnWidths[static_cast<size_t>(c++)]) {
        const juce::Rectangle<int> bounds(x, y, columnWidths[static_cast<size_t>(c)], h);
        if (!bounds.intersects(visible)) continue;
        const ModalEditLabel& label = *cell(r, c);
        if (label.editing) continue;  // its editor shows
        paintCell(image, label, bounds);
        image.setColour(gridColour());
        // Each cell draws only its right and bottom lines; the frame drawn after the image
        // supplies the outer left and top.
        image.fillRect(bounds.getRight() - 1, bounds.getY(), 1, bounds.getHeight());
        image.fillRect(bounds.getX(), bounds.getBottom() - 1, bounds.getWidth(), 1);
      }
    }
  }
  g.drawImageAt(offscreen, 0, 0);
  g.setColour(gridColour());
  g.drawRect(visible, 1);
}

juce::Image EditableTable::renderSelectedCell() const {
  const ModalEditLabel* label = cell(selectedRow, selectedColumn);
  if (label == nullptr) return {};
  const juce::Rectangle<int> bounds = cellBounds(selectedColumn, selectedRow);
  // At least 1 x 1, so a cell of zero size still gives a valid image. The image is ARGB so its
  // alpha can be scaled.
  juce::Image image(juce::Image::ARGB, std::max(1, bounds.getWidth()), std::max(1, bounds.getHeight()), true);
  {
    juce::Graphics g(image);
    paintCell(g, *label, image.getBounds());
  }
  image.multiplyAllAlphas(0.6f);
  return image;
}

void EditableTable::mouseDown(const juce::MouseEvent& event) {
  // Cleared first, so a press outside the cells or a selection the listener refused never starts a
  // drag.
  pressArmedDrag = false;
  lastMouse = event.getPosition();
  if (!visibleArea().contains(event.getPosition())) return;
  const auto hit = cellAt(event.getPosition());
  if (!hit || cell(hit->y, hit->x) == nullptr) return;
  if (hit->x != selectedColumn || hit->y != selectedRow) {
    // Only a press on another cell asks the listener. selectionChanged follows the local
    // selection, so the listener already sees the new cell.
    if (listener != nullptr && !listener->selectionChangeRequest(*this, hit->x, hit->y)) return;
    selectCell(hit->y, hit->x);
    if (listener != nullptr) listener->selectionChanged(*this, hit->x, hit->y);
  }
  pressArmedDrag = true;
}

void EditableTable::mouseDrag(const juce::MouseEvent& event) {
  lastMouse = event.getPosition();
  if (dragging) {
    // While dragging, only the cursor changes: kind 0 inside the visible area and 5 outside.
    // lastMouse also steers the timer's auto-scroll.
    showCursor(visibleArea().contains(lastMouse) ? 0 : 5);
    return;
  }
  if (pressArmedDrag && draggable && event.mouseWasDraggedSinceMouseDown()) startDrag(event);
}

void EditableTable::startDrag(const juce::MouseEvent& event) {
  auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
  if (container == nullptr) return;
  const juce::Image image = renderSelectedCell();
  // Kept as a member so isInterestedInDragSource can recognise this table's own drag.
  dragComponent = std::make_unique<DnDCompTable>(*this);
  const juce::Point<int> pointer = event.getScreenPosition();
  // Set before the drag starts. If the container then reports no active drag, endDrag undoes it at
  // once.
  dragging = true;
  startTimer(autoScrollMs);
  startQovDrag(*container, QovDragDescription::table, *dragComponent, image,
               {pointer.x, pointer.y, image.getWidth(), image.getHeight()}, pointer);
  if (!container->isDragAndDropActive()) endDrag();
}

void EditableTable::endDrag() {
  stopTimer();
  dragging = false;
  pressArmedDrag = false;
  showCursor(0);
}

void EditableTable::mouseUp(const juce::MouseEvent&) { endDrag(); }

void EditableTable::mouseExit(const juce::MouseEvent&) {
  // JUCE reports an exit while the button is held when the pointer leaves;
  // a drag ends only with the button.
  if (!dragging) endDrag();
}

void EditableTable::showCursor(int kind) {
  // The cached kind skips repeat calls. Setting the alternate cursor first makes the change show.
  if (kind == cursorKind) return;
  cursorKind = kind;
  const YCursors& cursors = *YLazySingleton<YCursors>::getInstance();
  setMouseCursor(cursors.getAlternateCursor(kind));
  setMouseCursor(cursors.getCursor(kind));
}

void EditableTable::timerCallback() {
  // A tick after the drag ended stops the timer.
  if (!dragging) {
    stopTimer();
    return;
  }
  bool moved = false;
  auto step = [&moved](juce::ScrollBar& bar, int delta) {
    const double before = bar.getCurrentRangeStart();
    bar.setCurrentRangeStart(before + delta);
    // At either end of a bar's range the start does not change, so no repaint follows.
    moved = moved || bar.getCurrentRangeStart() != before;
  };
  if (showHorizontalBar) {
    if (lastMouse.x < 0)
      step(horizontalBar, -autoScrollX);
    else if (lastMouse.x >= visibleWidth())
      step(horizontalBar, autoScrollX);
  }
  if (showVerticalBar) {
    if (lastMouse.y < 0)
      step(verticalBar, -autoScrollY);
    else if (lastMouse.y >= visibleHeight())
      step(verticalBar, autoScrollY);
  }
  if (moved) repaint();
}

void EditableTable::mouseDoubleClick(const juce::MouseEvent& event) {
  if (!editable) return;
  const auto hit = cellAt(event.getPosition());
  if (!hit || hit->x != selectedColumn || hit->y != selectedRow) return;
  ModalEditLabel* label = cell(selectedRow, selectedColumn);
  if (label == nullptr || label->editing) return;
  addAndMakeVisible(label);
  label->setBounds(cellBounds(selectedColumn, selectedRow));
  label->startEditing();
  repaint();
}

void EditableTable::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) {
  juce::ScrollBar* bar = showVerticalBar ? &verticalBar : showHorizontalBar ? &horizontalBar : nullptr;
  if (bar == nullptr || wheel.deltaY == 0.0f) return;
  // Any downward delta is one step forward, rowHeight on the vertical bar and 16 pixels on the
  // horizontal one.
  bar->moveScrollbarInSteps(wheel.deltaY < 0.0f ? 1 : -1);
}

// Repaints because the drawing offsets come straight from the bars' positions.
void EditableTable::scrollBarMoved(juce::ScrollBar*, double) { repaint(); }

bool EditableTable::isInterestedInDragSource(const SourceDetails& details) {
  // Accepts only this table's current drag component, so a drag from another table with the same
  // description is refused.
  return details.description.toString() == QovDragDescription::table && dragComponent != nullptr &&
         details.sourceComponent.get() == dragComponent.get();
}

void EditableTable::itemDropped(const SourceDetails& details) {
  if (!visibleArea().contains(details.localPosition)) return;
  const auto hit = cellAt(details.localPosition);
  if (!hit || numColumns <= 0 || numRows <= 0) return;
  // A drop past the last column or row lands on the last one. The table moves no text itself; the
  // listener does.
  const int column = juce::jlimit(0, numColumns - 1, hit->x);
  const int row = juce::jlimit(0, numRows - 1, hit->y);
  if (column == selectedColumn && row == selectedRow) return;
  if (listener != nullptr) listener->cellMoved(*this, column, row, selectedColumn, selectedRow);
  repaint();
}

bool EditableTable::textChangeRequest(ModalEditLabel& label, const juce::String& newText) {
  // Without a listener, every edit is accepted.
  return listener == nullptr || listener->textChangeRequest(*this, newText, label.column, label.row);
}

void EditableTable::editorHidden(ModalEditLabel& label) {
  // The label was a child only while editing. Removing it returns the cell to being painted by the
  // table.
  removeChildComponent(&label);
  repaint();
}
