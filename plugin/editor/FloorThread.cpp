/*
 * Runs a worker thread that turns queued floor requests into drawing: a layout request fills a
 * fresh chain from the patch, lays its panels along one wide image, and draws amp links, cables
 * and panels onto it. After drawing, it renders the view rectangle into the back one of two
 * section-sized buffers and makes that buffer the shown one. Meanwhile the message thread moves
 * the view, hit-tests against the shared chain and paints the shown buffer. State is split across
 * the view, image, recursive panel, geometry and chain locks, and most handled requests end by
 * sending a repaint message through the controller.
 */
#include "plugin/editor/FloorThread.h"

#include <cmath>

#include "plugin/core/controller/InstContMesBase.h"
#include "plugin/core/panels/TypeUI.h"
#include "plugin/core/panels/TypeUIAmpMdl.h"
#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/FloorRender.h"

namespace fg = floorgeometry;

namespace {

using Lock = std::lock_guard<std::mutex>;
using PanelLock = std::lock_guard<std::recursive_mutex>;

// Null for an empty slot or an object that is not a TypeUI; each caller in this file tests for
// null.
TypeUI* panelAt(const FxChain& chain, int index) { return dynamic_cast<TypeUI*>(chain.getTypeUI(index)); }

// Series-linked panels sit closer to their successor; a null panel takes the ordinary gap.
int gapAfter(const TypeUI* panel) { return panel && panel->isSeriesLink() ? fg::kJoinedGap : fg::kGap; }

}  // namespace

FloorThread::FloorThread(EditorControllerLink& instanceController)
    : juce::Thread("QOV Fx Section Drawing Thread"),
      controller(instanceController),
      backgroundTile(EditorArtwork::image("floor_back.jpg")),
      ampLinkBackImage(EditorArtwork::image("amp_link_back.png")),
      ampLinkFrontImage(EditorArtwork::image("amp_link_front.png")) {
  // Called before startThread, so the first call to this singleton happens on the constructing
  // thread rather than on the worker.
  ShieldImg::getInstance();
  // The thread runs at once; requests posted before setSectionSize are drawn at the default
  // section size held in the atomics.
  startThread();
}

FloorThread::~FloorThread() {
  // Pending requests are dropped first, so run's inner loop finds an empty queue and returns to
  // its exit check.
  queue.clear();
  signalThreadShouldExit();
  // Wakes run from its wait so the exit flag is seen without waiting out the timeout.
  notify();
  // A timeout of -1 waits without limit: the destructor blocks until the current drawing step
  // returns.
  waitForThreadToExit(-1);
}

void FloorThread::setSectionSize(int width, int height) {
  sectionWidth.store(width);
  sectionHeight.store(height);
}

void FloorThread::postRequest(const FloorRequest& request) {
  // Wakes the thread only when the queue reports the request as taken.
  if (queue.post(request)) notify();
}

// ---- the thread ------------------------------------------------------------

void FloorThread::run() {
  while (!threadShouldExit()) {
    // Sleeps until notify or for at most 1024 ms, then drains the queue.
    wait(1024);
    while (!threadShouldExit()) {
      // The request is removed only by finishHead below, after handling, whether or not handling
      // threw.
      const std::optional<FloorRequest> request = queue.head();
      if (!request) break;
      // Failures are logged and swallowed so one bad drawing does not end the thread.
      try {
        handle(*request);
      } catch (const std::exception& e) {
        juce::Logger::writeToLog(juce::String("Floor drawing failed: ") + e.what());
      } catch (...) {
        juce::Logger::writeToLog("Floor drawing failed.");
      }
      queue.finishHead();
      // A 1 ms pause between requests.
      sleep(1);
    }
  }
}

void FloorThread::handle(const FloorRequest& request) {
  switch (request.type) {
    // A full layout: new floor image, then the view render, then the repaint.
    case FloorRequest::layout:
      redrawFloor();
      renderView();
      repaintSection();
      break;
    case FloorRequest::controls:
      // A null request.panel redraws the changed controls of every panel.
      redrawControls(request.panel);
      renderView();
      repaintSection();
      break;
    // Animation and highlighting send their own repaints.
    case FloorRequest::animate: animate(request.rect); break;
    case FloorRequest::highlightOn: highlight(request.hit, true); break;
    case FloorRequest::highlightOff: highlight(request.hit, false); break;
    default: break;
  }
}

// Asks the controller to repaint the floor section; called on the worker after each drawn step.
void FloorThread::repaintSection() { controller.sendInstContMes(new InstContMesRepaintFloor()); }

// ---- layout ------------------------------------------------------------------

void FloorThread::redrawFloor() {
  // Read once, so the whole layout uses one value of the stored-patch state.
  const bool inactive = sectionInactive.load();
  // The patch is read with no lock of ours held.
  auto fresh = std::make_shared<FxChain>();
  // Filling a new chain leaves the chain in use untouched for hit tests until the swap below.
  controller.dispatchCommand(InstCommand::fillFxChainTopLevel, 0, 0, 0, fresh.get());
  std::shared_ptr<FxChain> old;
  {
    Lock image(imageLock);
    const std::shared_ptr<FxChain> current = getChain();
    // Same chain and same inactive state: the laid-out image, cables and view are kept and only
    // changed controls are redrawn.
    if (current && current->equals(*fresh) && inactive == inactiveAtLayout) {
      for (int i = 0; i < current->size() && !threadShouldExit(); ++i) {
        PanelLock input(panels);
        if (TypeUI* panel = panelAt(*current, i); panel && floorImage.isValid()) panel->redrawChangedControls(floorImage);
      }
      return;
    }
    // A chain that reports itself changed gets a first view below instead of keeping the current
    // one.
    bool changed = fresh->isChanged();
    int sum = 0;
    // Row width is each panel's jack span plus the gap after it; for example, spans of 300 and 200
    // with the first series-linked give 300 + kJoinedGap + 200 + kGap.
    for (int i = 0; i < fresh->size(); ++i) {
      const TypeUI* panel = panelAt(*fresh, i);
      sum += (panel ? panel->getJackSpan().getWidth() : 0) + gapAfter(panel);
    }
    const fg::FloorSize size = fg::floorSize(sum);
    const juce::Point<int> section = getSectionSize();
    juce::Rectangle<int> provisional;
    const juce::Rectangle<int> oldFloor = getFloorRect();
    // The image is reallocated only when it is too narrow; a wider old image is reused and
    // cleared, so floorImage can be wider than size.width.
    if (floorImage.isValid() && floorImage.getWidth() >= size.width) {
      provisional = fg::provisionalView(getView(), oldFloor.getWidth(), oldFloor.getHeight(), size, section);
    } else {
      const bool hadImage = floorImage.isValid();
      // The image height is kContentHeight, while floorRect uses size.height and contentRect
      // places the image at size.y0.
      floorImage = juce::Image(juce::Image::ARGB, size.width, fg::kContentHeight, true);
      if (hadImage) {
        provisional = fg::provisionalView(getView(), oldFloor.getWidth(), oldFloor.getHeight(), size, section);
      } else {
        // The very first layout starts with the whole floor and forces changed, so firstView below
        // replaces this.
        provisional = {0, 0, size.width, size.height};
        changed = true;
      }
    }
    // Clears the whole image, including any width left over from a wider earlier floor.
    floorImage.clear(floorImage.getBounds());
    drawLayout(*fresh, size);
    // A layout cut short by shutdown leaves the old chain and geometry in place.
    if (threadShouldExit()) return;

    juce::Rectangle<int> next;
    {
      Lock geometry(geometryLock);
      // A changed chain gets firstView, keeping the current view as the saved one when the
      // inactive state also flipped. A flip alone swaps the view and the saved view, so flipping
      // back restores the earlier position. Otherwise the provisional view carries the old
      // position over to the new floor size.
      if (changed) {
        if (inactive != inactiveAtLayout) savedView = view;
        view = fg::firstView(size, section);
      } else if (inactive != inactiveAtLayout) {
        std::swap(view, savedView);
      } else {
        view = provisional;
      }
      // Seeds savedView on first use, so a later swap never installs an empty view.
      if (savedView.getWidth() == 0) savedView = view;
      floorRect = {0, 0, size.width, size.height};
      contentRect = {0, size.y0, size.width, fg::kContentHeight};
    }
    {
      Lock guard(chainLock);
      // The previous chain is moved out under the lock and released only after every lock here is
      // dropped.
      old = std::move(chain);
      chain = fresh;
    }
    // Written under the image lock, which renderView also holds when it reads this value.
    inactiveAtLayout = inactive;
  }
  // The replaced view (and the last references of its items) goes here,
  // or with its last reader.
  old.reset();
}

void FloorThread::drawLayout(FxChain& laid, fg::FloorSize size) {
  juce::Graphics g(floorImage);
  // Low resampling quality for the stretched amp-link pictures.
  g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
  // x starts at the margin and advances by each panel's jack span plus its gap.
  int x = size.margin;
  for (int i = 0; i < laid.size(); ++i) {
    if (threadShouldExit()) return;
    TypeUI* panel = panelAt(laid, i);
    if (!panel) continue;
    // Each panel is locked on its own, so mouse input on the message thread can get in between
    // panels.
    PanelLock input(panels);
    // Sets the panel's bounds, which the amp links, the cables and hit tests read afterwards.
    panel->placeOnSignalLine(x);
    auto* amp = dynamic_cast<TypeUIAmpMdl*>(panel);
    if (amp && ampLinkBackImage.isValid() && ampLinkFrontImage.isValid()) {
      const juce::Point<int> origin = panel->getBounds().getPosition();
      const auto linkArea = [origin](juce::Point<int> point) {
        // Each jack gets a 224 px wide strip starting 93 px left of the jack's floor x, running
        // from the image top to 2 px below the jack.
        return juce::Rectangle<int>(point.x + origin.x - 93, 0, 224, point.y + origin.y + 2);
      };
      const juce::Rectangle<int> send = linkArea(amp->getSendJack()), back = linkArea(amp->getReturnJack());
      // Both pictures go over both strips, back then front, before cables and panels, so those
      // cover them.
      for (const juce::Image* picture : {&ampLinkBackImage, &ampLinkFrontImage})
        for (const juce::Rectangle<int>& area : {send, back})
          if (!area.isEmpty()) g.drawImage(*picture, area.toFloat(), juce::RectanglePlacement::stretchToFit);
    }
    x += panel->getJackSpan().getWidth() + gapAfter(panel);
  }
  // Cables need the bounds that placeOnSignalLine just set.
  buildCables(laid, size.width);
  // Cables are drawn twice: a pass with index 2 under the panels, then a pass over them with 1 for
  // a highlighted cable and 0 otherwise. highlight reuses the same 0 or 1 to redraw a single
  // cable.
  for (const FloorCable& cable : cables)
    for (const CableSegment& segment : cable.segments) segment.draw(g, 2);
  for (int i = 0; i < laid.size(); ++i) {
    if (threadShouldExit()) return;
    PanelLock input(panels);
    if (TypeUI* panel = panelAt(laid, i)) panel->drawAll(g);
  }
  for (const FloorCable& cable : cables)
    for (const CableSegment& segment : cable.segments) segment.draw(g, cable.highlighted ? 1 : 0);
}

void FloorThread::buildCables(FxChain& laid, int floorWidth) {
  // The callers hold the image lock, so highlight never sees this list half-built.
  cables.clear();
  std::vector<fg::CablePanel> jacks;
  for (int i = 0; i < laid.size(); ++i) {
    fg::CablePanel entry;
    TypeUI* panel = panelAt(laid, i);
    const FxState* state = laid.getState(i);
    if (panel) {
      PanelLock input(panels);
      entry.x = panel->getBounds().getX();
      // Pins are read until a getter returns empty, so pin indices run densely from 0.
      for (int pin = 0; auto rect = panel->getInputJackRect(pin); ++pin) entry.inputJackX.push_back(rect->getX());
      for (int pin = 0; auto rect = panel->getOutputJackRect(pin); ++pin) entry.outputJackX.push_back(rect->getX());
      entry.numOutputs = panel->getNumOutputPins();
    }
    // Each chain state routes up to two destinations; without a state, the entry keeps
    // CablePanel's defaults.
    if (state)
      for (int j = 0; j < 2; ++j) {
        entry.node[j] = state->dstNode[j];
        entry.pin[j] = state->dstPin[j];
        entry.flag[j] = state->flag[j];
      }
    jacks.push_back(std::move(entry));
  }
  const FxChain::InputRouting input = laid.getInputRouting();
  const ShieldImg* shapes = ShieldImg::getInstance();
  // Plans are made from the panels' jack positions plus the chain's input routing.
  for (const fg::CablePlan& plan : fg::planCables(jacks, {input.node, input.pin, input.flag}, floorWidth)) {
    FloorCable cable;
    cable.sourcePosition = plan.sourcePosition;
    cable.sourcePin = plan.sourcePin;
    cable.destinationNode = plan.destinationNode;
    cable.destinationPin = plan.destinationPin;
    for (const fg::SegmentPlan& part : plan.segments) {
      const CableSegment* set = shapes ? shapes->getSet(part.fromRow, part.toRow) : nullptr;
      // A plan segment with no shape for its row pair is dropped, so a cable can have fewer
      // segments than its plan.
      if (!set) continue;
      CableSegment segment = *set;
      // Placed at the plan's x and width, at the shape's vertical offset from the signal line,
      // with the height of the shape's first layer.
      segment.bounds = {part.x, set->yOffset + fg::kSignalLine, part.width, set->layers[0].getHeight()};
      cable.segments.push_back(std::move(segment));
    }
    cables.push_back(std::move(cable));
  }
}

void FloorThread::redrawControls(TypeUI* only) {
  Lock image(imageLock);
  const std::shared_ptr<FxChain> current = getChain();
  // Nothing is drawn before the first layout.
  if (!current || !floorImage.isValid()) return;
  for (int i = 0; i < current->size() && !threadShouldExit(); ++i) {
    TypeUI* panel = panelAt(*current, i);
    // A null argument redraws every panel.
    if (!panel || (only && panel != only)) continue;
    PanelLock input(panels);
    panel->redrawChangedControls(floorImage);
  }
}

// ---- the view ----------------------------------------------------------------

void FloorThread::renderView() {
  Lock buffers(viewLock);
  const juce::Point<int> section = getSectionSize();
  // Clamped to 1 so a zero-sized section still gets valid buffers.
  const int width = std::max(section.x, 1), height = std::max(section.y, 1);
  // Both buffers are rebuilt when none is shown or the section size changed. shownBuffer goes to
  // -1, so the back buffer chosen below is 0.
  if (shownBuffer.load() == -1 || viewBuffers[0].getWidth() != width || viewBuffers[0].getHeight() != height) {
    shownBuffer.store(-1);
    for (juce::Image& buffer : viewBuffers) buffer = juce::Image(juce::Image::RGB, width, height, true);
  }
  // Draws into the buffer not shown: with 0 shown it draws into 1; with 1 or -1 shown it draws
  // into 0.
  const int back = shownBuffer.load() == 0 ? 1 : 0;
  juce::Image& target = viewBuffers[back];
  const juce::Rectangle<int> shown = getView();
  // An empty view skips drawing, yet the back buffer still becomes the shown one with whatever it
  // held.
  if (!shown.isEmpty()) {
    Lock image(imageLock);
    renderFloorView(target, shown, getFloorRect(), getY0(), floorImage, backgroundTile, inactiveAtLayout);
  }
  shownBuffer.store(back);
}

void FloorThread::sectionResized(int width, int height) {
  setSectionSize(width, height);
  {
    Lock geometry(geometryLock);
    const juce::Point<int> floor{floorRect.getWidth(), floorRect.getHeight()};
    // Both views are refitted to the new size within the floor; empty ones stay empty.
    if (!view.isEmpty()) view = fg::fittedView(view, {width, height}, floor);
    if (!savedView.isEmpty()) savedView = fg::fittedView(savedView, {width, height}, floor);
  }
  // Forces renderView to make new buffers even when the size is unchanged.
  shownBuffer.store(-1);
  renderView();
}

void FloorThread::paintView(juce::Graphics& g) {
  Lock buffers(viewLock);
  const int shown = shownBuffer.load();
  if (shown >= 0) g.drawImageAt(viewBuffers[shown], 0, 0);
}

juce::Image FloorThread::shownImage() {
  Lock buffers(viewLock);
  const int shown = shownBuffer.load();
  // A copy, so the caller keeps it after the buffer is drawn over again.
  return shown >= 0 ? viewBuffers[shown].createCopy() : juce::Image();
}

juce::Image FloorThread::floorImageCopy() {
  Lock image(imageLock);
  return floorImage.isValid() ? floorImage.createCopy() : juce::Image();
}

std::shared_ptr<FxChain> FloorThread::getChain() const {
  Lock guard(chainLock);
  return chain;
}

juce::Rectangle<int> FloorThread::getView() const {
  Lock geometry(geometryLock);
  return view;
}

juce::Rectangle<int> FloorThread::getFloorRect() const {
  Lock geometry(geometryLock);
  return floorRect;
}

int FloorThread::getY0() const {
  Lock geometry(geometryLock);
  // The image's top on the floor, size.y0 from the last layout.
  return contentRect.getY();
}

juce::Point<int> FloorThread::floorSize() const {
  const juce::Rectangle<int> floor = getFloorRect();
  return {floor.getWidth(), floor.getHeight()};
}

void FloorThread::setView(juce::Rectangle<int> next) {
  // Empty rectangles are ignored, leaving the current view.
  if (next.isEmpty()) return;
  Lock geometry(geometryLock);
  view = next;
}

juce::Point<int> FloorThread::viewToImage(juce::Point<int> sectionPoint) const {
  Lock geometry(geometryLock);
  // getSectionSize only reads atomics, so no further lock is taken under the geometry lock.
  return fg::viewToImage(view, sectionPoint, getSectionSize(), contentRect.getY());
}

void FloorThread::setViewPosition(int x, int y) {
  setView(fg::positionedView(getView(), x, y, floorSize()));
  // Renders on the calling thread and posts no repaint, unlike animate.
  renderView();
}

void FloorThread::magnify(int direction) {
  const juce::Rectangle<int> current = getView();
  // Nothing to magnify before a view exists.
  if (current.isEmpty()) return;
  setView(fg::magnifiedView(current, direction, getSectionSize(), floorSize()));
  renderView();
}

void FloorThread::centreViewOn(int cx, int cy, bool enlarge, bool animated) {
  const juce::Rectangle<int> target = fg::centredView(getView(), cx, cy, enlarge, getSectionSize(), floorSize());
  if (animated) {
    // Animated: the worker steps toward the target from whatever the view is when it handles the
    // request.
    postRequest({FloorRequest::animate, nullptr, target, {}});
    return;
  }
  setView(target);
  renderView();
}

void FloorThread::centreOnPanel(TypeUI* panel) {
  if (!panel) return;
  juce::Rectangle<int> area, span;
  {
    // The panel's geometry is read under the panel lock, which the worker holds while placing
    // panels.
    PanelLock input(panels);
    area = panel->getMagnifyArea();
    span = panel->getJackSpan();
    const juce::Point<int> origin = panel->getBounds().getPosition();
    // Moves the panel-relative magnify area into floor coordinates: panel origin plus the image's
    // y0.
    area.translate(origin.x, origin.y + getY0());
  }
  if (!area.isEmpty()) {
    // Shifted left by half its width; for example, x 500 with width 200 becomes x 400.
    area.translate(-area.getWidth() / 2, 0);
    const juce::Rectangle<int> target = fg::panelView(area, getSectionSize(), floorSize());
    if (!target.isEmpty()) postRequest({FloorRequest::animate, nullptr, target, {}});
    return;
  }
  // Without a magnify area, centres on the jack span's middle; the span is already in image
  // coordinates, so only y0 is added.
  centreViewOn(span.getX() + span.getWidth() / 2, getY0() + span.getY(), true, true);
}

void FloorThread::animate(juce::Rectangle<int> target) {
  if (target.isEmpty()) return;
  // Steps are computed from the view at the start; a setView during the animation is overwritten
  // by the next step.
  const std::vector<juce::Rectangle<int>> steps = fg::animationSteps(getView(), target);
  for (size_t i = 0; i < steps.size() && !threadShouldExit(); ++i) {
    const juce::uint32 start = juce::Time::getMillisecondCounter();
    setView(steps[i]);
    renderView();
    repaintSection();
    // No pause after the last step.
    if (i + 1 == steps.size()) break;
    const juce::uint32 spent = juce::Time::getMillisecondCounter() - start;
    // Each step is paced to about 20 ms including its render; wait also returns early on notify,
    // such as a newly posted request.
    if (spent < 20) wait(static_cast<int>(20 - spent));
  }
}

// ---- hits --------------------------------------------------------------------

void FloorThread::hitTestImage(int x, int y, FloorHit& hit) const {
  // The result is reset first, so an empty chain or a miss reports none.
  hit.kind = FloorHit::none;
  hit.panel = nullptr;
  hit.control = nullptr;
  const std::shared_ptr<FxChain> current = getChain();
  if (!current) return;
  PanelLock input(panels);
  // Searched from the last panel back, so where spans overlap the later panel wins.
  for (int i = current->size() - 1; i >= 0; --i) {
    TypeUI* panel = panelAt(*current, i);
    if (panel && panel->getJackSpan().contains(x, y)) {
      hit.kind = FloorHit::onPanel;
      hit.panel = panel;
      // chainPosition is 1-based, the numbering highlight compares with cable sources and
      // destinations.
      hit.chainPosition = i + 1;
      break;
    }
  }
  // Jacks are tested only when the point lies on some panel's span.
  if (!hit.panel) return;
  if (CtrlBase* control = hit.panel->findControlAt(x, y)) {
    hit.kind = FloorHit::onControl;
    hit.control = control;
    return;
  }
  // A jack of any panel; the hit names the jack's own panel.
  for (int i = 0; i < current->size(); ++i) {
    TypeUI* panel = panelAt(*current, i);
    if (!panel) continue;
    // Jack hit rects are panel-relative, hence translated by the panel's origin.
    const juce::Point<int> origin = panel->getBounds().getPosition();
    for (int direction : {FloorHit::kInputJack, FloorHit::kOutputJack})
      for (int pin = 0;; ++pin) {
        const auto rect = direction == FloorHit::kInputJack ? panel->getInputJackHitRect(pin) : panel->getOutputJackHitRect(pin);
        if (!rect) break;
        if (rect->translated(origin.x, origin.y).contains(x, y)) {
          hit.kind = FloorHit::onJack;
          hit.panel = panel;
          hit.chainPosition = i + 1;
          hit.jackDirection = direction;
          hit.jackPin = pin;
          return;
        }
      }
  }
}

int FloorThread::insertIndexAt(int sectionX) const {
  const std::shared_ptr<FxChain> current = getChain();
  if (!current) return 0;
  // Only the x of the section point matters.
  const int x = viewToImage({sectionX, 0}).x;
  PanelLock input(panels);
  for (int i = 0; i < current->size(); ++i) {
    const TypeUI* panel = panelAt(*current, i);
    if (!panel) continue;
    const juce::Rectangle<int> span = panel->getJackSpan();
    // Returns the first panel whose span middle lies right of x; for example, middles at 150 and
    // 450 with x 300 give 1. Past every middle gives size(), the end.
    if (span.getX() + span.getWidth() / 2 > x) return i;
  }
  return current->size();
}

void FloorThread::highlight(const FloorHit& hit, bool on) {
  {
    Lock image(imageLock);
    FloorCable* found = nullptr;
    // Only the first matching cable changes; the jack's direction decides whether it is matched as
    // destination or as source.
    for (FloorCable& cable : cables) {
      const bool input = hit.jackDirection == FloorHit::kInputJack && cable.destinationNode == hit.chainPosition &&
                         cable.destinationPin == hit.jackPin;
      const bool output = hit.jackDirection == FloorHit::kOutputJack && cable.sourcePosition == hit.chainPosition &&
                          cable.sourcePin == hit.jackPin;
      if (input || output) {
        found = &cable;
        break;
      }
    }
    // No match leaves the image alone and posts no repaint.
    if (!found || !floorImage.isValid()) return;
    found->highlighted = on;
    juce::Graphics g(floorImage);
    // Drawn straight onto the floor image, over the earlier drawing, with 1 or 0.
    for (const CableSegment& segment : found->segments) segment.draw(g, on ? 1 : 0);
  }
  renderView();
  repaintSection();
}
