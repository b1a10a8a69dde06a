// The editor's grid of name cells (bank list, patch grid, the Store-as
// dialog and the assigner's patch picker): fixed rows and columns of
// ModalEditLabel cells numbered down each column, optional scroll bars, one
// selected cell, renaming in place and dragging a cell onto another place.
// The table only asks and reports; its listener (the owner) decides and
// carries out selections, renames and moves, then refills the cells.
//
// The cells are no child components: the table paints the visible ones
// through one off-screen image of its size. Message thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/editor/ModalEditLabel.h"
#include "plugin/editor/DnDSectionContent.h"
#include "plugin/editor/ScrollBarEx.h"

class EditableTable;

class EditableTableListener {
 public:
  virtual ~EditableTableListener() = default;
  // A cell's text was edited; false restores the old text.
  virtual bool textChangeRequest(EditableTable& table, const juce::String& newText, int column, int row) = 0;
  // A press on another cell; false keeps the selection where it is.
  virtual bool selectionChangeRequest(EditableTable&, int /*column*/, int /*row*/) { return true; }
  virtual void selectionChanged(EditableTable& table, int column, int row) = 0;
  // The selected cell (old) was dropped on another cell (new).
  virtual void cellMoved(EditableTable& table, int newColumn, int newRow, int oldColumn, int oldRow) = 0;
};

class EditableTable : public juce::Component,
                      public juce::ScrollBar::Listener,
                      public juce::DragAndDropTarget,
                      public juce::Timer,
                      public ModalEditLabelListener {
 public:
  static constexpr int barThickness = 16;
  static constexpr int rowHeight = 16;
  static constexpr int autoScrollMs = 64;
  static juce::Colour gridColour() { return juce::Colour(255, 155, 0); }

  EditableTable();
  ~EditableTable() override;

  int numRows = 0;
  int numColumns = 0;
  bool showVerticalBar = false;
  bool showHorizontalBar = false;
  bool editable = true;
  bool draggable = true;
  bool numbered = true;

  void setListener(EditableTableListener* l) { listener = l; }
  void setRowHeights();
  void setColumnWidths(int width);
  // Makes every cell anew (empty), marks the selected one, places the bars.
  void build();

  void setCellText(int row, int column, const juce::String& text);
  juce::String getCellText(int row, int column) const;
  // Marks the cell; tells nobody. A cell outside the grid changes nothing.
  void selectCell(int row, int column);
  int getSelectedColumn() const { return selectedColumn; }
  int getSelectedRow() const { return selectedRow; }
  // Moves the bars the least that shows the selected cell whole.
  void scrollToSelected();

  // Geometry, in the table's coordinates.
  juce::Rectangle<int> visibleArea() const { return {0, 0, visibleWidth(), visibleHeight()}; }
  juce::Rectangle<int> cellBounds(int column, int row) const;
  // The cell under a point, columns and rows past the last counting as
  // numColumns and numRows; none left of or above the grid.
  std::optional<juce::Point<int>> cellAt(juce::Point<int> point) const;

  ModalEditLabel* cell(int row, int column) const;
  juce::ScrollBar& getVerticalBar() { return verticalBar; }
  juce::ScrollBar& getHorizontalBar() { return horizontalBar; }
  bool isDragging() const { return dragging; }
  // The selected cell as the drag shows it: its picture at opacity 0.6.
  juce::Image renderSelectedCell() const;

  void paint(juce::Graphics& g) override;
  void resized() override;
  void mouseDown(const juce::MouseEvent& event) override;
  void mouseDrag(const juce::MouseEvent& event) override;
  void mouseUp(const juce::MouseEvent& event) override;
  void mouseExit(const juce::MouseEvent& event) override;
  void mouseDoubleClick(const juce::MouseEvent& event) override;
  void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

  void scrollBarMoved(juce::ScrollBar* bar, double newRangeStart) override;
  bool isInterestedInDragSource(const SourceDetails& details) override;
  void itemDropped(const SourceDetails& details) override;
  // One auto-scroll step towards the last mouse position.
  void timerCallback() override;

  bool textChangeRequest(ModalEditLabel& label, const juce::String& newText) override;
  void editorHidden(ModalEditLabel& label) override;

 private:
  int visibleWidth() const { return getWidth() - (showVerticalBar ? barThickness : 0); }
  int visibleHeight() const { return getHeight() - (showHorizontalBar ? barThickness : 0); }
  int totalWidth() const;
  int totalHeight() const;
  int horizontalOffset() const;
  int verticalOffset() const;
  void paintCell(juce::Graphics& g, const ModalEditLabel& label, juce::Rectangle<int> bounds) const;
  void startDrag(const juce::MouseEvent& event);
  void endDrag();
  void showCursor(int kind);

  std::vector<int> rowHeights;
  std::vector<int> columnWidths;
  std::vector<std::vector<std::unique_ptr<ModalEditLabel>>> cells;
  ScrollBarEx verticalBar{true};
  ScrollBarEx horizontalBar{false};
  int selectedColumn = 0;
  int selectedRow = 0;
  EditableTableListener* listener = nullptr;

  bool dragging = false;
  bool pressArmedDrag = false;
  juce::Point<int> lastMouse;
  int cursorKind = 0;
  std::unique_ptr<DnDCompTable> dragComponent;
  juce::Image offscreen;
};
