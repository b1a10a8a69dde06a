/*
 * Shows a list of fixed-height rows one page at a time. The scroll bar's range is 0 to pageCount
 * with a one-page thumb. Moving the bar, or turning the wheel, which moves the bar, changes the
 * page and calls layoutRows. layoutRows makes only that page's rows children. Subclasses choose
 * which row a page starts at.
 */
#include "plugin/editor/QovJuce_AssignUI.h"

#include <algorithm>

QovJuce_AssignUI::QovJuce_AssignUI(int rowsPerPage_, int rowHeight_, int scrollBarHeight)
    : rowsPerPage(rowsPerPage_), rowHeight(rowHeight_) {
  // The bar sits at x 234, just right of the rows' width of 233.
  scrollBar.setBounds(234, 0, 15, scrollBarHeight);
  scrollBar.setSingleStepSize(1.0);
  scrollBar.setButtonRepeatSpeed(500, 150);
  scrollBar.addListener(this);
  addAndMakeVisible(scrollBar);
  // This is a single page until a subclass has added its rows and sets the real count.
  setPageCount(1);
}

QovJuce_AssignUI::~QovJuce_AssignUI() { scrollBar.removeListener(this); }

void QovJuce_AssignUI::addRow(std::unique_ptr<QovJuce_AssignUICtrl> row) { rows.push_back(std::move(row)); }

void QovJuce_AssignUI::setPageCount(int count) {
  // A count of 0 or less still gives one page.
  pageCount = std::max(1, count);
  scrollBar.setRangeLimits(0.0, pageCount, juce::dontSendNotification);
  // The thumb stays on the current page and no notification is sent, so setting the count causes
  // no relayout.
  scrollBar.setCurrentRange(page, 1.0, juce::dontSendNotification);
}

void QovJuce_AssignUI::layoutRows() {
  // Every row is first detached and marked hidden (-1), so rows of the previous page do not linger
  // as children.
  for (auto& row : rows) {
    removeChildComponent(row.get());
    row->setBounds({});
    row->setVisibleIndex(-1);
  }
  const int first = firstVisibleRow();
  // The end is clamped to the row count. For a switch list of five, page 1 starts at row 2 and
  // shows rows 2 to 4.
  const int end = std::min(first + rowsPerPage, rowCount());
  for (int i = std::max(0, first); i < end; ++i) {
    const int k = i - first;
    QovJuce_AssignUICtrl& row = getRow(i);
    // Each row is one pixel taller than the spacing, so its bottom frame line falls on the next
    // row's top line.
    row.setBounds(0, k * rowHeight, QovJuce_AssignUICtrl::kWidth, rowHeight + 1);
    row.setVisibleIndex(k);
    addAndMakeVisible(row);
  }
}

void QovJuce_AssignUI::scrollBarMoved(juce::ScrollBar*, double newRangeStart) {
  // The range start is truncated to a whole page.
  const int next = static_cast<int>(newRangeStart);
  // A repeat of the same page is ignored, so the page is not laid out again for nothing.
  if (next == page) return;
  page = next;
  layoutRows();
  repaint();
}

void QovJuce_AssignUI::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) {
  if (!isWheelEnabled()) return;
  // Wheel up goes to the previous page and wheel down to the next. Both stop at the first and last
  // page.
  int next = page;
  if (wheel.deltaY > 0 && page > 0)
    --next;
  else if (wheel.deltaY < 0 && page < pageCount - 1)
    ++next;
  // The bar follows and lays the page out.
  if (next != page) scrollBar.setCurrentRangeStart(next, juce::sendNotificationSync);
}
