/*
 * Gives every catalog item its hover tracking on the page and its drag to the other sections. A
 * drag starts on the first mouseDrag. The listener may refuse it, the subclass loads its icon, and
 * the item itself goes to the page's drag-and-drop container as the source, named after its target
 * type. mouseUp ends the drag, frees the icon and reports the release point to the listener, in
 * its component's coordinates when it names one.
 */
#include "plugin/editor/QovJuce_TypeIcon.h"

#include "plugin/core/foundation/YCursors.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/editor/DragCursor.h"
#include "plugin/editor/QovDragDescriptions.h"
#include "plugin/editor/QovJuce_Page.h"
#include "plugin/editor/SectionCatalogListeners.h"

QovJuce_TypeIcon::QovJuce_TypeIcon(int index, SectionCatalogClkListner* listener) : index(index), listener(listener) {
  // Until a drop target writes another kind, the item shows the no-drop cursor.
  setCursorKind(kNoDropCursor);
}

QovJuce_TypeIconInfo* QovJuce_TypeIcon::getInfo(int kind) {
  return kind >= nameInfo && kind <= explanationInfo ? &infos[kind] : nullptr;
}

QovJuce_Page* QovJuce_TypeIcon::page() const { return findParentComponentOfClass<QovJuce_Page>(); }

void QovJuce_TypeIcon::mouseEnter(const juce::MouseEvent&) {
  if (auto* p = page()) p->setHoveredIcon(this);
}

void QovJuce_TypeIcon::mouseExit(const juce::MouseEvent&) {
  // Enter always claims the hover, but exit clears it only while this item still holds it, so an
  // exit that arrives after the next item's enter does not undo that enter.
  if (auto* p = page(); p && p->getHoveredIcon() == this) p->setHoveredIcon(nullptr);
  resetCursor();
}

juce::Image QovJuce_TypeIcon::makeDragImage() const {
  if (!icon.isValid()) return {};
  juce::Image image = icon.convertedToFormat(juce::Image::ARGB);
  // When the icon is already ARGB the conversion shares its pixels; duplicating first keeps the
  // alpha halving from fading the stored icon as well.
  image.duplicateIfShared();
  image.multiplyAllAlphas(0.5f);
  return image;
}

void QovJuce_TypeIcon::mouseDrag(const juce::MouseEvent&) {
  if (dragging) {
    setDragCursor(*this, getCursorKind(), cursorSet);
    return;
  }
  if (listener != nullptr && !listener->canStartItemDrag()) return;
  loadIcon();
  // The flag is set even when no container is found, so the next mouseUp still releases the icon
  // and reports the end to the listener.
  dragging = true;
  if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this)) {
    if (listener != nullptr) listener->itemDragStarted();
    setItemName(infos[targetInfo].text);
    setCursorKind(kNoDropCursor);
    const juce::Image image = makeDragImage();
    container->startDragging(QovDragDescription::fromCatalog, this, juce::ScaledImage(image), false);
  }
  setBounds(getBounds());
  repaint();
}

void QovJuce_TypeIcon::mouseUp(const juce::MouseEvent& event) {
  if (dragging) {
    dragging = false;
    releaseIcon();
    if (listener != nullptr) {
      juce::Component* to = listener->clickListenerComponent();
      listener->itemDragEnded(to != nullptr ? event.getEventRelativeTo(to).getPosition() : event.getPosition());
    }
  }
  resetCursor();
}

void QovJuce_TypeIcon::resetCursor() {
  if (!cursorSet) return;
  cursorSet = false;
  const YCursors& cursors = *YLazySingleton<YCursors>::getInstance();
  setMouseCursor(cursors.getAlternateCursor(0));
  setMouseCursor(cursors.getCursor(0));
}
