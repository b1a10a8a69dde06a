/*
 * Builds and runs the catalog section. Every page is built once from the catalog by one of two
 * page factories, chosen by whether the catalog reports a thumbnail page, and kept in pages;
 * current points at the one shown as a child. Mouse events are converted to the section's
 * coordinates and handed to the state chosen by stateId, and the states call back through the
 * listener methods below, which switch stateId. A page turn removes the current page and lets the
 * animation draw frames from the page images; on its last frame it returns to the normal state and
 * shows the target page.
 */
#include "plugin/editor/SectionCatalog.h"

#include "plugin/editor/ColourMatrix.h"
#include "plugin/editor/QovJuce_PageFactory.h"
#include "plugin/editor/QovJuce_TypeIcon_Thumbnail.h"

namespace {

// The tabs' hit areas on the page pictures' right edge, with the pages each
// jumps to; they fit the catalog installed with the resources.
struct TabPlace {
  int y, firstPage, lastPage;
};
// Tab i leads to pages firstPage to lastPage, and its hit box is built in the constructor as 18 x
// 42 at x 300 and this y; for example, the first tab's box is (300, 7, 18, 42) and it opens page
// 0.
constexpr std::array<TabPlace, SectionCatalog::tabCount> tabPlaces{{
    {7, 0, 13}, {51, 14, 19}, {95, 20, 38}, {138, 39, 43}, {181, 44, 51},
    {224, 52, 63}, {264, 64, 80}, {312, 81, 89}, {356, 90, 98}}};

// Each page component gets this width, so it does not cover the tab boxes, which start at x 300.
constexpr int pageAreaWidth = 300;

}  // namespace

SectionCatalog::SectionCatalog(EditorControllerLink& controller_, std::unique_ptr<QovJuce_CatalogXml> catalog_)
    : QOVComponent(controller_), catalog(catalog_ ? std::move(catalog_) : std::make_unique<QovJuce_CatalogXml>()) {
  setSize(QovJuce_Page::pageWidth, QovJuce_Page::pageHeight);
  // Pages must exist before showPage(0) below, which looks them up and sizes the button visibility
  // by their count.
  buildPages();

  previous.setBounds(234, 353, 26, 30);
  next.setBounds(266, 353, 26, 30);
  // The buttons are added hidden and showPageButtons decides when they appear; the section also
  // listens to their mouse events, so the states see presses on them.
  for (juce::Button* button : {static_cast<juce::Button*>(&previous), static_cast<juce::Button*>(&next)}) {
    addChildComponent(*button);
    button->addListener(this);
    button->addMouseListener(this, false);
  }
  for (int i = 0; i < tabCount; ++i) {
    const TabPlace& place = tabPlaces[static_cast<size_t>(i)];
    tabs[static_cast<size_t>(i)] = {i, place.firstPage, place.lastPage, {}, {300, place.y, 18, 42}};
  }
  // One state per StateId, each calling back into this section; paint and every mouse handler
  // dereference states[stateId], so all five must be filled before the first event.
  states[normalState] = std::make_unique<QovJuce_CatalogState_Normal>(*this);
  states[animePrevState] = std::make_unique<QovJuce_CatalogState_AnimePrev>(*this);
  states[animeNextState] = std::make_unique<QovJuce_CatalogState_AnimeNext>(*this);
  states[pageDragState] = std::make_unique<QovJuce_CatalogState_PageDrag>(*this);
  states[itemDragState] = std::make_unique<QovJuce_CatalogState_ItemDrag>(*this);
  // When no page carries number 0, current stays null and the getters report page -1.
  showPage(0, false);
}

SectionCatalog::~SectionCatalog() {
  // The timer is stopped first so timerCallback cannot repaint during destruction.
  stopTimer();
  animation.reset();
  // current points into pages, a member destroyed after this body, so it is detached from the
  // component first.
  if (current) removeChildComponent(current);
}

void SectionCatalog::buildPages() {
  QovJuce_NomalPageFactory normal(*catalog);
  QovJuce_ThumbnailPageFactory thumbnails(*catalog);
  const juce::Rectangle<int> area(0, 0, QovJuce_Page::pageWidth, QovJuce_Page::pageHeight);
  // The catalog keeps the iteration cursor, and isThumbnailPage answers for the element it is on,
  // so it must be asked before nextPage advances.
  for (juce::XmlElement* element = catalog->firstPage(); element != nullptr; element = catalog->nextPage()) {
    QovJuce_PageFactory& factory =
        catalog->isThumbnailPage() ? static_cast<QovJuce_PageFactory&>(thumbnails) : normal;
    std::unique_ptr<QovJuce_Page> page = factory.createPage(*element, area);
    page->setBounds(0, 0, pageAreaWidth, QovJuce_Page::pageHeight);
    page->setPageInfo(factory.createPageInfo(*element));
    // The icons report clicks and drags back to this section.
    page->setIcons(factory.createIcons(*element, this));
    // The combined picture is what drawCurrentPage and the animation's page lookup draw.
    page->renderPageImage(factory.getUnderlayImage(*element), factory.getOverlayImage(*element),
                          factory.getEdgeImage());
    pages.push_back(std::move(page));
  }
}

// Pages are matched by their own index from the file, not by vector position; the result is
// nullptr when no page carries the number.
QovJuce_Page* SectionCatalog::pageNumbered(int pageNumber) const {
  for (const auto& page : pages)
    if (page->getPageIndex() == pageNumber) return page.get();
  return nullptr;
}

void SectionCatalog::showPage(int pageNumber, bool buttons) {
  if (pageNumber < 0 || pageNumber > static_cast<int>(pages.size()) - 1) return;
  // Page numbers come from the file: one no page carries changes nothing.
  QovJuce_Page* found = pageNumbered(pageNumber);
  if (found == nullptr) return;
  // The old page is detached and the new one is put behind the page buttons, so the buttons stay
  // above it.
  if (current) removeChildComponent(current);
  current = found;
  addAndMakeVisible(*current);
  current->toBack();
  showPageButtons(buttons);
}

bool SectionCatalog::goToPage(int pageNumber) {
  if (pageNumber < 0 || pageNumber >= static_cast<int>(pages.size())) return false;
  // The turn count is the difference from the shown page, or from 0 when none is shown; for
  // example, going from 14 to 3 turns backwards 11 times, and asking for the shown page turns
  // nothing but still returns true.
  const int from = current ? current->getPageIndex() : 0;
  if (pageNumber < from)
    turnPage(0, from - pageNumber);
  else if (pageNumber > from)
    turnPage(1, pageNumber - from);
  return true;
}

juce::String SectionCatalog::findCatalogName(const juce::String& typeName) const {
  for (const auto& page : pages) {
    // Thumbnail pages are skipped, and the first match in build order wins.
    if (page->isThumbnail()) continue;
    const juce::String name = page->findItemName(typeName);
    if (name.isNotEmpty()) return name;
  }
  return {};
}

void SectionCatalog::setState(StateId id) { stateId = id; }

// Dropping the cached image makes the next stored-patch paint allocate one at the new size.
void SectionCatalog::resized() { sectionImage = {}; }

void SectionCatalog::paint(juce::Graphics& g) {
  QovJuce_CatalogState& state = *states[stateId];
  if (!isStoredPatchMode()) {
    state.paint(g);
    return;
  }
  if (getWidth() <= 0 || getHeight() <= 0) return;
  // The offscreen image is reused while its size matches and cleared each time, so nothing from
  // the last frame shows through.
  if (!sectionImage.isValid() || sectionImage.getBounds() != getLocalBounds())
    sectionImage = juce::Image(juce::Image::ARGB, getWidth(), getHeight(), true);
  sectionImage.clear(sectionImage.getBounds());
  {
    // The Graphics is scoped so it is finished before applyColourMatrix changes the pixels.
    juce::Graphics image(sectionImage);
    state.paint(image);
  }
  applyColourMatrix(sectionImage, sectionImage.getWidth(), sectionImage.getHeight());
  g.drawImageAt(sectionImage, 0, 0);
}

void SectionCatalog::mouseDown(const juce::MouseEvent& event) { states[stateId]->mouseDown(event.getEventRelativeTo(this)); }

void SectionCatalog::mouseUp(const juce::MouseEvent& event) {
  states[stateId]->mouseUp(event.getEventRelativeTo(this));
  // The flag is cleared only after the state has handled mouseUp, so the state can still read it
  // through isButtonPressed.
  buttonPressed = false;
}

void SectionCatalog::mouseDrag(const juce::MouseEvent& event) { states[stateId]->mouseDrag(event.getEventRelativeTo(this)); }
void SectionCatalog::mouseEnter(const juce::MouseEvent& event) { states[stateId]->mouseEnter(event.getEventRelativeTo(this)); }
void SectionCatalog::mouseExit(const juce::MouseEvent& event) { states[stateId]->mouseExit(event.getEventRelativeTo(this)); }

void SectionCatalog::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) {
  states[stateId]->mouseWheelMove(event.getEventRelativeTo(this), wheel.deltaX, wheel.deltaY);
}

void SectionCatalog::drawCurrentPage(juce::Graphics& g) {
  if (current == nullptr) return;
  const juce::Image image = current->getPageImage();
  if (image.isValid()) g.drawImageAt(image, 0, 0);
}

void SectionCatalog::drawHover(juce::Graphics& g) {
  if (current == nullptr || isStoredPatchMode()) return;
  if (QovJuce_TypeIcon* hovered = current->getHoveredIcon()) hovered->drawHighlight(g);
}

void SectionCatalog::drawAnimation(juce::Graphics& g) {
  if (!animation) return;
  // Page numbers with no page give an empty image to the frame.
  animation->drawFrame(g, [this](int number) {
    const QovJuce_Page* page = pageNumbered(number);
    return page ? page->getPageImage() : juce::Image();
  });
  // While advance reports more frames, the animation stays; otherwise the target is read before
  // reset destroys the animation.
  if (animation->advance()) return;
  const int target = animation->target();
  setState(normalState);
  animation.reset();
  showPage(target, true);
  // After 10 ms, timerCallback repaints once with the new page.
  startTimer(10);
}

bool SectionCatalog::hitPageButton(const juce::MouseEvent& event) {
  const juce::Point<int> at = event.getEventRelativeTo(this).getPosition();
  for (juce::Button* button : {static_cast<juce::Button*>(&previous), static_cast<juce::Button*>(&next)})
    if (button->isVisible() && button->getBounds().contains(at)) {
      buttonPressed = true;
      return true;
    }
  return false;
}

bool SectionCatalog::hitCategoryTab(const juce::MouseEvent& event) {
  const juce::Point<int> at = event.getEventRelativeTo(this).getPosition();
  for (const QovJuce_CategoryTab& tab : tabs)
    if (tab.box.contains(at)) {
      // The first tab whose box holds the point wins, and its page is shown at once, without
      // animation.
      selectTab(tab.index);
      return true;
    }
  return false;
}

void SectionCatalog::selectTab(int tab) {
  const QovJuce_CategoryTab& chosen = tabs[static_cast<size_t>(tab)];
  // Picking the tab whose first page is already shown changes nothing, not even currentTab.
  if (chosen.firstPage == getCurrentPageNumber()) return;
  currentTab = tab;
  showPage(chosen.firstPage, true);
  setState(normalState);
  repaint();
}

bool SectionCatalog::startPageDrag() {
  setState(pageDragState);
  return true;
}

void SectionCatalog::turnPage(int direction, int count) {
  const int pageCount = static_cast<int>(pages.size());
  if (current) {
    // For example, turning back from page 0 or forward from the last page does nothing.
    if (direction == 0 && current->getPageIndex() == 0) return;
    if (direction == 1 && current->getPageIndex() == pageCount - 1) return;
  }
  // A running animation is reused, so repeated turns add flips to it instead of starting over.
  if (!animation)
    animation = std::make_unique<QovJuce_CatalogAnimation>(*this, pageCount, current ? current->getPageIndex() : 0);
  if (!animation->canExtend(direction)) {
    // A flip that never started leaves no timer running.
    if (!animation->anyActive()) animation.reset();
    return;
  }
  // current stays set though detached; drawAnimation's showPage attaches the target later.
  if (current) removeChildComponent(current);
  showPageButtons(false);
  animation->addFlip(direction, count);
  setState(direction == 1 ? animeNextState : animePrevState);
  repaint();
}

void SectionCatalog::goToThumbnailPage(QovJuce_TypeIcon* item) {
  if (current == nullptr || !current->isThumbnail()) return;
  // Only thumbnail icons on a thumbnail page act, with an animated turn to the page number held in
  // the icon's extra value.
  if (auto* thumbnail = dynamic_cast<QovJuce_TypeIcon_Thumbnail*>(item)) goToPage(thumbnail->getExtra());
}

bool SectionCatalog::isOffItems(juce::Point<int> point) {
  if (current && current->iconAt(point)) return false;
  // The button bounds count here whether or not the buttons are visible.
  return !previous.getBounds().contains(point) && !next.getBounds().contains(point);
}

void SectionCatalog::showPageButtons(bool show) {
  const int count = static_cast<int>(pages.size());
  // Each button hides where it would leave the list; with 99 pages, previous hides on index 0 and
  // next on index 98. With no page shown, both follow show.
  previous.setVisible(show && (current == nullptr || current->getPageIndex() != 0));
  next.setVisible(show && (current == nullptr || current->getPageIndex() + 1 != count));
}

void SectionCatalog::iconDoubleClicked(QovJuce_TypeIcon* item) {
  if (isStoredPatchMode()) return;
  states[stateId]->iconClicked(item);
}

void SectionCatalog::itemDragStarted() {
  setState(itemDragState);
  showPageButtons(false);
  // The hover is cleared so no highlight is drawn while an item is dragged.
  if (current) current->setHoveredIcon(nullptr);
}

void SectionCatalog::itemDragEnded(juce::Point<int> point) {
  // The buttons come back only when the drag ends over an icon of the current page.
  if (current && current->iconAt(point)) showPageButtons(true);
  setState(normalState);
}

// Drags start only in the normal state, so never during a turn or a page drag.
bool SectionCatalog::canStartItemDrag() { return !isStoredPatchMode() && stateId == normalState; }

void SectionCatalog::buttonClicked(juce::Button* button) {
  // With no page shown the number is -1, so previous asks for -2, which is refused, and next asks
  // for 0, which turns nothing.
  const int number = getCurrentPageNumber();
  if (button == &previous)
    goToPage(number - 1);
  else if (button == &next)
    goToPage(number + 1);
}

// Runs once per start: it repaints and stops itself.
void SectionCatalog::timerCallback() {
  repaint();
  stopTimer();
}
