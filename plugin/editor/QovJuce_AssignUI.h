// The base of the assigner's two lists: rows of one height shown a page at a
// time, a scroll bar over the pages (a thumb of one page) and the mouse
// wheel turning pages. Rows are children only while shown. Message thread
// only.
#pragma once

#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/editor/QovJuce_AssignUICtrl.h"
#include "plugin/editor/ScrollBarEx.h"

class QovJuce_AssignUI : public juce::Component, private juce::ScrollBar::Listener {
public:
  ~QovJuce_AssignUI() override;

  virtual bool isWheelEnabled() const = 0;
  virtual int firstVisibleRow() const = 0;

  int getPage() const { return page; }
  int getPageCount() const { return pageCount; }
  int getRowsPerPage() const { return rowsPerPage; }
  int rowCount() const { return static_cast<int>(rows.size()); }
  QovJuce_AssignUICtrl& getRow(int index) { return *rows[static_cast<std::size_t>(index)]; }
  juce::ScrollBar& getScrollBar() { return scrollBar; }

  // Puts the shown page's rows in place.
  void layoutRows();
  void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

protected:
  QovJuce_AssignUI(int rowsPerPage, int rowHeight, int scrollBarHeight);
  void addRow(std::unique_ptr<QovJuce_AssignUICtrl> row);
  void setPageCount(int count);

  std::vector<std::unique_ptr<QovJuce_AssignUICtrl>> rows;

private:
  void scrollBarMoved(juce::ScrollBar* bar, double newRangeStart) override;

  const int rowsPerPage;
  const int rowHeight;
  int page = 0;
  int pageCount = 1;
  ScrollBarEx scrollBar{true};
};
