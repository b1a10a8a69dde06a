/*
 * Runs the catalog's page flip as a ten-step pipeline. addFlip puts flips into step 0. Each
 * advance shifts every step one place on and drops the tenth. drawFrame paints the background page
 * with each active step's page squeezed to its step's width over it. The first flip of an idle
 * animation sets the direction. queued counts the pages flipped so far and gives the target. Each
 * paint calls drawFrame and then advance.
 */
#include "plugin/editor/QovJuce_CatalogAnimation.h"

#include <algorithm>

#include "plugin/editor/QovJuce_Page.h"

QovJuce_CatalogAnimation::QovJuce_CatalogAnimation(SectionCatalogAnimeListner& listener_, int pageCount_,
                                                   int startPage_)
    : listener(listener_), startPage(startPage_), pageCount(pageCount_), backgroundPage(startPage_) {
  // The timer runs from construction until destruction, ticking the listener every 40 ms.
  startTimer(frameMs);
}

QovJuce_CatalogAnimation::~QovJuce_CatalogAnimation() { stopTimer(); }

bool QovJuce_CatalogAnimation::canExtend(int d) const {
  // With start page 3 of 5, a next flip fits while 3 + queued < 4, that is only once. A previous
  // flip fits until queued reaches the start page.
  return d == 1 ? startPage + queued < pageCount - 1 : startPage != queued;
}

bool QovJuce_CatalogAnimation::anyActive() const {
  return std::any_of(steps.begin(), steps.end(), [](const QovJuce_AnimeStep& s) { return s.active != 0; });
}

void QovJuce_CatalogAnimation::addFlip(int d, int n) {
  // Only an idle animation takes the new direction. Going next, the background is already the new
  // page. Going back, it is the current page, which the earlier page unfolds over.
  if (!anyActive()) {
    direction = d;
    backgroundPage = d == 1 ? startPage + n : startPage + 1 - n;
  }
  QovJuce_AnimeStep& first = steps[0];
  // A fresh step 0 holds the page that folds: next, the page reached so far; back, the page n
  // before it. Further back flips in the same frame move it one page further back.
  if (first.active == 0)
    first.page = d == 1 ? startPage + queued : startPage - queued - n;
  else if (d == 0)
    first.page -= 1;
  ++first.active;
  queued += n;
}

int QovJuce_CatalogAnimation::stepWidth(int k) const {
  // With innerWidth 285, going back, step 0 is 28 wide and step 9 is the full 285. Going next,
  // step 0 is 256 wide and step 9 is 0.
  return direction == 0 ? (k + 1) * innerWidth / stepCount : (stepCount - 1 - k) * innerWidth / stepCount;
}

void QovJuce_CatalogAnimation::drawFrame(juce::Graphics& g, const std::function<juce::Image(int)>& pageImage) {
  if (!frame.isValid()) frame = juce::Image(juce::Image::ARGB, QovJuce_Page::pageWidth, QovJuce_Page::pageHeight, true);
  // The frame is made once at page size, then cleared to transparent every paint.
  frame.clear(frame.getBounds());
  {
    juce::Graphics fg(frame);
    if (validPage(backgroundPage))
      if (const juce::Image background = pageImage(backgroundPage); background.isValid())
        fg.drawImage(background, 0, 0, QovJuce_Page::pageWidth, QovJuce_Page::pageHeight, 0, 0,
                     background.getWidth(), background.getHeight());
    for (int i = 0; i < stepCount; ++i) {
      // Steps are painted widest first, so the narrower, later steps end up on top.
      const int k = direction == 0 ? stepCount - 1 - i : i;
      const QovJuce_AnimeStep& step = steps[static_cast<size_t>(k)];
      if (step.active == 0 || !validPage(step.page)) continue;
      const juce::Image folding = pageImage(step.page);
      const int width = stepWidth(k);
      if (!folding.isValid() || width <= 0) continue;
      // Only the inner region is drawn, squeezed from its left edge at innerX.
      fg.drawImage(folding, innerX, innerY, width, innerHeight, innerX, innerY, innerWidth, innerHeight);
    }
  }
  g.drawImageAt(frame, 0, 0);
}

bool QovJuce_CatalogAnimation::advance() {
  // Going back, the page that has fully unfolded in the last step becomes the background.
  if (direction == 0) {
    const QovJuce_AnimeStep& last = steps[stepCount - 1];
    if (last.active != 0 && validPage(last.page)) backgroundPage = last.page;
  } else if (steps[0].active != 0 && validPage(steps[0].page)) {
    backgroundPage = startPage + queued;
  }
  // Steps shift one place on, and the one in the last place drops out.
  for (int k = stepCount - 1; k > 0; --k) steps[static_cast<size_t>(k)] = steps[static_cast<size_t>(k - 1)];
  steps[0] = {};
  return anyActive();
}

int QovJuce_CatalogAnimation::target() const {
  // The target is clamped to the catalog: 2 pages back from page 1 ends on page 0.
  return direction == 0 ? std::max(startPage - queued, 0) : std::min(startPage + queued, pageCount - 1);
}
