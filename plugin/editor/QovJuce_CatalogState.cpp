/*
 * Gives the catalog states their behaviour. Each one paints and reacts only by calling the
 * section's state listener.
 */
#include "plugin/editor/QovJuce_CatalogState.h"

void QovJuce_CatalogState_Normal::paint(juce::Graphics& g) {
  listener.drawCurrentPage(g);
  listener.drawHover(g);
}

void QovJuce_CatalogState_Normal::mouseDown(const juce::MouseEvent& event) {
  // A click on a category tab takes the press. Any other press checks the page buttons and then
  // starts a page drag.
  if (listener.hitCategoryTab(event)) return;
  listener.hitPageButton(event);
  listener.startPageDrag();
}

// Wheel up turns to the next page and wheel down to the previous one, the same directions the two
// Anime states accept to extend a flip.
void QovJuce_CatalogState_Normal::mouseWheelMove(const juce::MouseEvent&, float, float dy) {
  if (dy > 0.0f)
    listener.turnPage(1, 1);
  else if (dy < 0.0f)
    listener.turnPage(0, 1);
}

void QovJuce_CatalogState_Normal::mouseExit(const juce::MouseEvent& event) {
  // The page buttons are hidden only when the pointer leaves away from the items.
  if (listener.isOffItems(event.getPosition())) listener.showPageButtons(false);
}

void QovJuce_CatalogState_PageDrag::mouseDrag(const juce::MouseEvent& event) {
  // A drag that began on a pressed page button never turns the page.
  if (listener.isButtonPressed()) return;
  const int dx = event.getDistanceFromDragStartX();
  // The distance is measured from the drag's start: 12 pixels right turns back one page, and 10 or
  // more pixels left turns forward one.
  if (dx >= turnDistance)
    listener.turnPage(0, 1);
  else if (dx <= -turnDistance)
    listener.turnPage(1, 1);
}

void QovJuce_CatalogState_ItemDrag::paint(juce::Graphics& g) {
  listener.drawCurrentPage(g);
  listener.drawHover(g);
}
