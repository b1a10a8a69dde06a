/*
 * Turns mouse, button, timer and drag-and-drop events on the floor view into hit tests, control
 * events, jack-bar slides and controller commands. hitTestFloor sorts a point into a FloorHit: a
 * bar, a panel, a control, a jack or nothing. mouseDown stores that hit in currentHit, and
 * mouseDrag, mouseUp and the drop handlers act on the stored hit, so a press must come before the
 * drag or drop it governs. Panels and controls are read under FloorThread's panelLock, and redraws
 * are queued as FloorRequests to that thread rather than drawn here. Patch edits go through
 * command() to the controller's dispatchCommand; lastEvent keeps the newest mouse event so a wire
 * drop can tell where the release happened.
 */
#include "plugin/editor/SectionFloor.h"

#include "plugin/core/controller/InstContMesBase.h"
#include "plugin/core/controller/InstCommandRecords.h"
#include "plugin/core/graph/TypeLib.h"
#include "plugin/core/hub/QOVToolTip.h"
#include "plugin/core/panels/TypeUI.h"
#include "plugin/editor/AssignerDropComponent.h"
#include "plugin/editor/DragCursor.h"
#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/QovDragDescriptions.h"
#include "plugin/editor/QovDragStart.h"
#include "plugin/editor/QovJuce_TypeIcon.h"

namespace {

// Cursor kinds handed to setDragCursor and setCursorKind. kWire is used over jacks and bars,
// kPointing over controls, kGrab and kOpenHand for panning, and kNoDrop where a drop or wire is
// refused.
constexpr int kArrow = 0, kWire = 1, kGrab = 2, kOpenHand = 3, kPointing = 4, kNoDrop = 5;
// Compared with a control's getKind() when an assignment is dropped, to set the last argument of
// assignTo.
constexpr int kTapControl = 9;


// The caller owns the returned drawable. DrawableButton::setImages keeps its own copies, so
// giveImages can let these pointers die on return.
std::unique_ptr<juce::Drawable> picture(const char* name) {
  auto drawable = std::make_unique<juce::DrawableImage>();
  drawable->setImage(EditorArtwork::image(name));
  return drawable;
}

// LEFT and RIGHT: the second picture under the mouse, pressed and in every
// toggled-on state; PLUS and MINUS: one picture, no mouse-over one.
void giveImages(YDrawableButton& button, const char* normal, const char* over) {
  const auto normalImage = picture(normal);
  if (over) {
    const auto overImage = picture(over);
    // Argument order is normal, over, down, disabled, then the same four for the toggled-on state.
    button.setImages(normalImage.get(), overImage.get(), overImage.get(), nullptr, overImage.get(), overImage.get(),
                     overImage.get(), nullptr);
  } else {
    // With no mouse-over picture, the normal picture also serves as the down and toggled-on
    // pictures.
    button.setImages(normalImage.get(), nullptr, normalImage.get(), nullptr, normalImage.get(), nullptr, normalImage.get(),
                     nullptr);
  }
  // Both backgrounds are transparent, so only the picture shows, whether the button is on or off.
  button.setColour(juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
  button.setColour(juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
}

// Only left-button presses drive the press, drag and release logic. The handlers return early for
// any other button.
bool isLeft(const juce::MouseEvent& e) { return e.mods.isLeftButtonDown(); }

// juce::MouseEvent has const members and cannot be assigned, so the slot is emptied and rebuilt in
// place.
void remember(std::optional<juce::MouseEvent>& slot, const juce::MouseEvent& e) {
  slot.reset();
  slot.emplace(e);
}

}  // namespace

SectionFloor::SectionFloor(EditorControllerLink& instanceController)
    : QOVComponent(instanceController),
      left("QOV_FX_LEFT", juce::DrawableButton::ImageRaw),
      right("QOV_FX_RIGHT", juce::DrawableButton::ImageRaw),
      plus("QOV_FX_PLUS", juce::DrawableButton::ImageRaw),
      minus("QOV_FX_MINUS", juce::DrawableButton::ImageRaw) {
  inputBar.setImage(EditorArtwork::image("bar_input.png"));
  outputBar.setImage(EditorArtwork::image("bar_output.png"));
  // The input bar starts with its right column at x 0 and the rest off the left edge. The output
  // bar only gets a size here; timerCallback places it. Both stay hidden until a slide shows them.
  inputBar.setBounds(-24, 0, 25, 215);
  outputBar.setSize(25, 215);
  for (IOBar* bar : {&inputBar, &outputBar}) {
    // The bars report mouse events and drops to this section. They take no keyboard focus, so
    // focus stays with the section.
    bar->setListener(this);
    bar->setWantsKeyboardFocus(false);
    addChildComponent(*bar);
  }
  giveImages(left, "floor_left.png", "floor_left_over.png");
  giveImages(right, "floor_right.png", "floor_right_over.png");
  giveImages(plus, "floor_plus.png", nullptr);
  giveImages(minus, "floor_minus.png", nullptr);
  // Each button reports clicks through buttonClicked and leaving through buttonMouseExit, which
  // shares handleExit with the section. The buttons stay hidden until mouseEnter.
  for (YDrawableButton* button : {&left, &right, &plus, &minus}) {
    button->addListener(this);
    button->exitListener = this;
    button->setWantsKeyboardFocus(false);
    addChildComponent(*button);
  }
  // The trash can gets bounds here but only becomes a child in showTrashCan. resized moves it
  // afterwards.
  trashCan.setBounds(855, 168, 36, 43);
  setWantsKeyboardFocus(true);
  // Built last because it reads the members above. The destructor resets it before anything else
  // is torn down.
  floorThread = std::make_unique<FloorThread>(controller);
}

SectionFloor::~SectionFloor() {
  // The thread goes first. Then the slide timer stops, so no tick moves bars that are being
  // removed. The drag component is released before the children are detached.
  floorThread.reset();
  stopTimer();
  dragComponent.reset();
  removeAllChildren();
}

// Every command passes 0 as the fourth dispatch argument. a, b and data default to 0, 0 and null
// for commands that take no data.
int SectionFloor::command(int number, int a, int b, void* data) { return controller.dispatchCommand(number, a, b, 0, data); }

// Only these three ids produce a message; any other id is ignored.
void SectionFloor::postMessage(int id) {
  switch (id) {
    case InstContMesId::updateAllUIExcPatchMan: controller.sendInstContMes(new InstContMesUpdateAllUIExcPatchMan()); break;
    case InstContMesId::dragStart: controller.sendInstContMes(new InstContMesDragStart()); break;
    case InstContMesId::dragEnd: controller.sendInstContMes(new InstContMesDragEnd()); break;
    default: break;
  }
}

// ---- from the editor -----------------------------------------------------------

void SectionFloor::setInactive(int flag) {
  QOVComponent::setInactive(flag);
  // A nonzero flag makes the drawing thread inactive as well.
  floorThread->setInactive(flag != 0);
}

// Only queues the layout; the drawing thread performs it. The record is kind, panel, an empty
// field, then a hit.
void SectionFloor::refreshFromController() { floorThread->postRequest({FloorRequest::layout, nullptr, {}, {}}); }

void SectionFloor::floorValuesChanged() {
  // getChain hands back a shared_ptr, so the chain lives through the loop. Values are refreshed
  // under the panel lock. The controls redraw request is posted even when there is no chain.
  if (const std::shared_ptr<FxChain> chain = floorThread->getChain()) {
    std::lock_guard<std::recursive_mutex> input(floorThread->panelLock());
    for (int i = 0; i < chain->size(); ++i)
      if (ItemPanel* panel = chain->getTypeUI(i)) panel->refreshValues(0, true);
  }
  floorThread->postRequest({FloorRequest::controls, nullptr, {}, {}});
}

void SectionFloor::refreshTooltip() {
  // Only updates the text of a tip already shown over a control. The tip is not moved, and nothing
  // happens when the text is unchanged.
  if (!tooltipShown || !currentHit.panel) return;
  juce::String text;
  QOVToolTip* tip = QOVToolTip::ifCreated();
  if (tip && toolTipTextOf(currentHit.panel, currentHit.control, text) && text != tip->getText()) {
    tip->setText(text);
    tip->repaint();
  }
}

void SectionFloor::showTrashCan() {
  // The can becomes a child only while shown. toFront(false) raises it above the panels without
  // taking focus.
  trashCan.setShown(true);
  addAndMakeVisible(trashCan);
  trashCan.toFront(false);
}

void SectionFloor::hideTrashCan() {
  trashCan.setShown(false);
  removeChildComponent(&trashCan);
}

void SectionFloor::paint(juce::Graphics& g) { floorThread->paintView(g); }

// The bars take the full height. LEFT and RIGHT sit at bottom left, MINUS and PLUS at top right,
// and the trash can at bottom right. For 900 x 215: LEFT (8,184), RIGHT (40,184), PLUS (822,0),
// MINUS (855,0), trash (854,171).
void SectionFloor::resized() {
  const int w = getWidth(), h = getHeight();
  inputBar.setSize(25, h);
  outputBar.setSize(25, h);
  left.setBounds(8, h - 31, 27, 30);
  right.setBounds(40, h - 31, 27, 30);
  minus.setBounds(w - 45, 0, 30, 34);
  plus.setBounds(w - 78, 0, 30, 34);
  trashCan.setBounds(w - 46, h - 44, 36, 43);
  floorThread->sectionResized(w, h);
}

// ---- hit tests -------------------------------------------------------------------

bool SectionFloor::toolTipTextOf(TypeUI* panel, CtrlBase* control, juce::String& text) {
  // Returns false, leaving text untouched, when the panel or control is null or the panel has no
  // text for the control. The panel is queried under the lock.
  if (!panel || !control) return false;
  std::string found;
  std::lock_guard<std::recursive_mutex> input(floorThread->panelLock());
  if (!panel->getToolTipText(control, found)) return false;
  text = juce::String(found);
  return true;
}

void SectionFloor::hideTip() {
  // tooltipShown is cleared even when no tip was ever created.
  if (QOVToolTip* tip = QOVToolTip::ifCreated()) tip->hideTip();
  tooltipShown = false;
}

void SectionFloor::setCursor(int kind) { setDragCursor(*this, kind, cursorSet); }

// With withCursor false, the hit is still filled and the tooltip still updated, but the cursor
// stays as it is.
void SectionFloor::hitTestFloor(juce::Point<int> point, FloorHit& hit, bool withCursor, juce::Point<int> screen) {
  hit = FloorHit();
  // Outside the section the hit stays default. The tooltip, the cursor and lastHoveredControl are
  // then left unchanged.
  if (!getLocalBounds().contains(point)) return;
  const juce::Point<int> image = floorThread->viewToImage(point);
  hit.imageX = image.x;
  hit.imageY = image.y;
  int cursor = kArrow;
  bool tipHandled = false;
  // The bars are tested before the floor image because they lie over it. While inactive, a point
  // over a bar gives a default hit with the arrow cursor, and the floor beneath is not tested.
  if (inputBar.getBounds().contains(point)) {
    if (!inactive) {
      hit.kind = FloorHit::onJack;
      hit.chainPosition = FloorHit::kInputBar;
      // The input bar feeds the chain, so its jack is an output; the output bar's jack is an
      // input.
      hit.jackDirection = FloorHit::kOutputJack;
      cursor = kWire;
    }
  } else if (outputBar.getBounds().contains(point)) {
    if (!inactive) {
      hit.kind = FloorHit::onJack;
      hit.chainPosition = FloorHit::kOutputBar;
      hit.jackDirection = FloorHit::kInputJack;
      cursor = kWire;
    }
  } else {
    floorThread->hitTestImage(image.x, image.y, hit);
    if (hit.kind == FloorHit::none) {
      cursor = kOpenHand;
    } else if (hit.kind == FloorHit::onControl) {
      // The tip is placed and shown only when it is not yet shown or the control changed. Moving
      // within one control therefore updates the text without moving the tip.
      juce::String text;
      QOVToolTip* tip = QOVToolTip::ifCreated();
      if (tip && toolTipTextOf(hit.panel, hit.control, text)) {
        if (text != tip->getText()) {
          tip->setText(text);
          tip->repaint();
        }
        if (!tooltipShown || hit.control != lastHoveredControl) {
          tip->placeNear(screen.x, screen.y);
          tip->showTip();
          tooltipShown = true;
        }
        tipHandled = true;
      }
      // While inactive the tooltip still works, but the cursor stays an arrow.
      if (!inactive) cursor = kPointing;
    } else if (hit.kind == FloorHit::onJack && !inactive) {
      cursor = kWire;
    }
  }
  // Leaving every control that has tip text hides the tip.
  if (!tipHandled && tooltipShown) hideTip();
  if (withCursor) setCursor(cursor);
  // Updated on every in-bounds call, including the silent tests from mouseUp, drags and drops.
  lastHoveredControl = hit.control;
}

// ---- the bars' slide ------------------------------------------------------------------

bool SectionFloor::inEdgeZones(juce::Point<int> point) const {
  // The zones are fixed strips one bar wide at each edge, whatever the bars' current positions. At
  // width 900 with 25-pixel bars they are x 0..24 and 875..899.
  const juce::Rectangle<int> leftZone(0, 0, inputBar.getWidth(), inputBar.getHeight());
  const juce::Rectangle<int> rightZone(getWidth() - outputBar.getWidth(), 0, outputBar.getWidth(), outputBar.getHeight());
  return leftZone.contains(point) || rightZone.contains(point);
}

// A negative slideOffset means sliding in, a positive one sliding out, and its size is the
// distance left. Sliding in with step 7 goes -25, -18, -11, -4, 0, with the input bar's x equal to
// the offset and the output bar mirrored from the right edge.
void SectionFloor::timerCallback() {
  if (slideOffset < 0) {
    if (!inputBar.isVisible()) {
      inputBar.setVisible(true);
      outputBar.setVisible(true);
    }
    slideOffset = std::min(slideOffset + kSlideStep, 0);
    inputBar.setTopLeftPosition(slideOffset, 0);
    outputBar.setTopLeftPosition(getWidth() - outputBar.getWidth() - slideOffset, 0);
    if (slideOffset == 0) {
      stopTimer();
      barsShown = true;
    }
    return;
  }
  // Sliding out goes 25, 18, 11, 4, 0, with the offset equal to the width still showing. A tick at
  // offset 0 that is not negative stops the timer and hides the bars at once.
  slideOffset = std::max(slideOffset - kSlideStep, 0);
  if (slideOffset != 0) {
    inputBar.setTopLeftPosition(slideOffset - inputBar.getWidth(), 0);
    outputBar.setTopLeftPosition(getWidth() - slideOffset, 0);
    return;
  }
  stopTimer();
  barsShown = false;
  inputBar.setVisible(false);
  outputBar.setVisible(false);
}

void SectionFloor::hideBars() {
  // Fully shown bars start sliding out from their full width.
  if (barsShown && slideOffset == 0) {
    stopTimer();
    slideOffset = inputBar.getWidth();
    startTimer(kSlideMs);
  } else if (slideOffset < 0 || (slideOffset == 0 && inputBar.isVisible())) {
    // A slide-in turns back; hidden bars at rest stay as they are.
    stopTimer();
    // When the bars are at rest and visible but not yet marked shown, the offset stays 0 after
    // negation. The next tick then hides them immediately.
    slideOffset = -slideOffset;
    startTimer(kSlideMs);
  }
}

void SectionFloor::bringBarsIn() {
  // Reverses a slide-out. Otherwise it starts a slide-in only from rest, when the bars are not
  // marked shown and not already at x 0.
  if (slideOffset > 0) {
    stopTimer();
    slideOffset = -slideOffset;
    startTimer(kSlideMs);
  } else if (!barsShown && slideOffset == 0 && inputBar.getX() != 0) {
    slideOffset = -inputBar.getWidth();
    startTimer(kSlideMs);
  }
}

// ---- mouse ----------------------------------------------------------------------------

void SectionFloor::toControl(CtrlBase* control, TypeUI* panel, const juce::MouseEvent& e, ControlEvent kind) {
  // A null control is ignored.
  if (!control) return;
  const juce::Point<int> at = floorThread->viewToImage(e.getPosition());
  // The event is rebuilt in floor-image coordinates with this section as its component. The press
  // position becomes currentHit's image point, so a control dragging from its press sees both
  // points in the same space.
  const juce::MouseEvent converted(e.source, at.toFloat(), e.mods, e.pressure, e.orientation, e.rotation, e.tiltX, e.tiltY,
                                   this, e.originalComponent, e.eventTime,
                                   juce::Point<float>(static_cast<float>(currentHit.imageX), static_cast<float>(currentHit.imageY)),
                                   e.mouseDownTime, e.getNumberOfClicks(), e.mouseWasDraggedSinceMouseDown());
  {
    // The lock covers only the control call. The redraw request is posted after the lock is
    // released and is skipped when there is no panel.
    std::lock_guard<std::recursive_mutex> input(floorThread->panelLock());
    switch (kind) {
      case ControlEvent::down: control->mouseDown(converted); break;
      case ControlEvent::drag: control->mouseDrag(converted); break;
      case ControlEvent::up: control->mouseUp(converted); break;
    }
  }
  if (panel) floorThread->postRequest({FloorRequest::controls, panel, {}, {}});
}

void SectionFloor::mouseMove(const juce::MouseEvent& e) {
  // While inactive the bars never move. Otherwise entering an edge zone starts a slide-in only
  // from rest; anywhere else the bars slide away.
  if (!inactive) {
    if (inEdgeZones(e.getPosition())) {
      if (slideOffset == 0 && !barsShown) {
        slideOffset = -inputBar.getWidth();
        startTimer(kSlideMs);
      }
    } else {
      hideBars();
    }
  }
  // A move with no button held re-tests into currentHit, so the hit a later press acts on is
  // refreshed there.
  hitTestFloor(e.getPosition(), currentHit, true, e.source.getScreenPosition().roundToInt());
}

void SectionFloor::setButtonsShown(bool shown) {
  // All four buttons show and hide together. Other handlers use LEFT's visibility as the flag for
  // the group.
  for (YDrawableButton* button : {&left, &right, &plus, &minus}) button->setVisible(shown);
  repaint();
}

void SectionFloor::mouseEnter(const juce::MouseEvent&) {
  if (!left.isVisible()) setButtonsShown(true);
}

void SectionFloor::mouseExit(const juce::MouseEvent& e) { handleExit(e); }

void SectionFloor::handleExit(const juce::MouseEvent& e) {
  // Only a control that an active press captured and that is still held
  // gets a release here.
  if (capturedControl && !inactive && capturedControl == currentHit.control) {
    toControl(currentHit.control, currentHit.panel, e, ControlEvent::up);
    currentHit.control = nullptr;
  }
  capturedControl = nullptr;
  // Only a pointer really outside the section hides the buttons, sends the bars away and clears
  // the drag state. The cursor always goes back to an arrow.
  if (!contains(e.getPosition())) {
    if (left.isVisible()) setButtonsShown(false);
    hideBars();
    dragging = false;
  }
  if (tooltipShown) hideTip();
  setCursor(kArrow);
}

void SectionFloor::mouseDown(const juce::MouseEvent& e) {
  // Recorded before the button check, so even a right press becomes the last event.
  remember(lastEvent, e);
  if (!isLeft(e)) return;
  dragging = false;
  capturedControl = nullptr;
  // Panning in mouseDrag measures from this view, not from the view as it moves.
  viewAtPress = floorThread->getView();
  hitTestFloor(e.getPosition(), currentHit, false, e.source.getScreenPosition().roundToInt());
  if (currentHit.kind == FloorHit::none) {
    setCursor(kGrab);
    hideBars();
  } else if (currentHit.kind == FloorHit::onControl && currentHit.control && !inactive) {
    hideBars();
    // With Ctrl held, the control still gets its press, but dragging stays false. No drag events
    // reach the control, and handleExit will not release it.
    dragging = !e.mods.isCtrlDown();
    if (dragging) capturedControl = currentHit.control;
    toControl(currentHit.control, currentHit.panel, e, ControlEvent::down);
    refreshTooltip();
  }
}

// Within 64 px of an edge, the view steps 64 px, clamped to the floor. For a view at x 100, width
// 400, floor right 1000, and e.x 870 on a 900-wide section, the new x is min(164, 600) = 164. Only
// x ever changes.
void SectionFloor::autoScroll(const juce::MouseEvent& e) {
  const juce::Rectangle<int> view = floorThread->getView(), floor = floorThread->getFloorRect();
  int x = view.getX();
  if (e.x < kScrollZone && view.getX() > 0) x = std::max(view.getX() - kScrollZone, 0);
  else if (e.x > getWidth() - kScrollZone && view.getRight() < floor.getRight())
    x = std::min(view.getX() + kScrollZone, floor.getRight() - view.getWidth());
  if (x == view.getX()) return;
  floorThread->setViewPosition(x, view.getY());
  repaint();
}

void SectionFloor::startEffectDrag(const juce::MouseEvent& e) {
  auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
  // Needs a drag container and a panel. An invalid drag image also aborts, before any drag state
  // is set.
  if (!container || !currentHit.panel) return;
  juce::Image image;
  {
    std::lock_guard<std::recursive_mutex> input(floorThread->panelLock());
    image = currentHit.panel->createDragImage();
  }
  if (!image.isValid()) return;
  dragComponent = std::make_unique<DnDCompFloorContentEfx>(*this);
  dragComponent->setSourceComponent(this);
  const juce::Point<int> screen = e.source.getScreenPosition().roundToInt();
  // The image is centred across the pointer, with its top at the section's top edge on screen
  // (screen.y - e.y).
  startQovDrag(*container, QovDragDescription::fromEfx, *dragComponent, image,
               {screen.x - image.getWidth() / 2, screen.y - e.y, image.getWidth(), image.getHeight()}, screen);
  postMessage(InstContMesId::dragStart);
  dragging = true;
}

void SectionFloor::startWireDrag(const juce::MouseEvent& e) {
  bringBarsIn();
  // The jack highlight is requested before the container check, so it is posted even when no drag
  // can start.
  floorThread->postRequest({FloorRequest::highlightOn, nullptr, {}, currentHit});
  auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
  if (!container) return;
  dragComponent = std::make_unique<DnDCompFloorContentJack>(*this);
  dragComponent->setSourceComponent(this);
  const juce::Point<int> screen = e.source.getScreenPosition().roundToInt();
  startQovDrag(*container, QovDragDescription::fromJack, *dragComponent, {}, {screen.x, screen.y - e.y, 16, 16}, screen);
  postMessage(InstContMesId::dragStart);
  dragging = true;
}

// Fills only the destination fields. Callers add the source from currentHit, or send it as is for
// commands about one jack.
WireEnds SectionFloor::wireTo(const FloorHit& destination) const {
  WireEnds wire;
  wire.destinationPosition = destination.chainPosition;
  wire.destinationPin = destination.jackPin;
  wire.destinationDirection = destination.jackDirection;
  return wire;
}

void SectionFloor::mouseDrag(const juce::MouseEvent& e) {
  remember(lastEvent, e);
  if (!isLeft(e)) return;
  const bool moved = e.mouseWasDraggedSinceMouseDown();
  switch (currentHit.kind) {
    case FloorHit::none: {
      const juce::Point<int> section = floorThread->getSectionSize();
      // Guards the divisions below. Pointer travel is scaled by view size over section size. With
      // a view 400 wide on a section 900 wide, dragging right by 90 px moves the view left by
      // 90*400/900 = 40.
      if (section.x <= 0 || section.y <= 0) break;
      const int x = viewAtPress.getX() - (e.x - e.getMouseDownX()) * viewAtPress.getWidth() / section.x;
      const int y = viewAtPress.getY() - (e.y - e.getMouseDownY()) * viewAtPress.getHeight() / section.y;
      floorThread->setViewPosition(x, y);
      repaint();
      setCursor(kGrab);
      break;
    }
    case FloorHit::onPanel:
      // The first real movement starts the effect drag. After that the view auto-scrolls and the
      // cursor shows no-drop outside the section; the drop itself arrives in itemDropped.
      if (dragging) {
        autoScroll(e);
        setCursor(getLocalBounds().contains(e.getPosition()) ? kArrow : kNoDrop);
      } else if (!inactive && moved) {
        hideBars();
        startEffectDrag(e);
      }
      break;
    case FloorHit::onControl:
      // Only a captured press (dragging set in mouseDown) feeds drags to the control. The tip
      // reappears if it was hidden.
      if (dragging && !inactive && currentHit.control && currentHit.panel) {
        toControl(currentHit.control, currentHit.panel, e, ControlEvent::drag);
        juce::String text;
        QOVToolTip* tip = QOVToolTip::ifCreated();
        if (tip && toolTipTextOf(currentHit.panel, currentHit.control, text)) {
          if (text != tip->getText()) {
            tip->setText(text);
            tip->repaint();
          }
          if (!tip->isVisible()) {
            const juce::Point<int> screen = e.source.getScreenPosition().roundToInt();
            tip->placeNear(screen.x, screen.y);
            tip->showTip();
            tooltipShown = true;
          }
        }
        setCursor(kPointing);
      }
      break;
    case FloorHit::onJack:
      if (dragging) {
        autoScroll(e);
        int cursor = kNoDrop;
        if (getLocalBounds().contains(e.getPosition())) {
          FloorHit over;
          // The pointer is tested into a local hit, so currentHit keeps the wire's source jack.
          // testConnection decides between the wire and no-drop cursors over another jack.
          hitTestFloor(e.getPosition(), over, false);
          cursor = kWire;
          if (over.kind == FloorHit::onJack) {
            WireEnds wire = wireTo(over);
            wire.sourcePosition = currentHit.chainPosition;
            wire.sourcePin = currentHit.jackPin;
            wire.sourceDirection = currentHit.jackDirection;
            cursor = command(InstCommand::testConnection, 0, 0, &wire) == InstCommand::kSuccess ? kWire : kNoDrop;
          }
        }
        setCursor(cursor);
        // The same cursor goes to both bars, because the pointer may be over one of them.
        setDragCursor(inputBar, cursor, inputBar.dragCursorSet());
        setDragCursor(outputBar, cursor, outputBar.dragCursorSet());
      } else if (!inactive && moved) {
        startWireDrag(e);
      }
      break;
    default: break;
  }
}

void SectionFloor::mouseUp(const juce::MouseEvent& e) {
  remember(lastEvent, e);
  if (!isLeft(e)) return;
  switch (currentHit.kind) {
    case FloorHit::onPanel:
      if (!dragging) {
        // The controller's item index is the chain position minus one; a click on position 3
        // selects item 2.
        command(InstCommand::selectItem, currentHit.chainPosition - 1);
        postMessage(InstContMesId::updateAllUIExcPatchMan);
      } else {
        postMessage(InstContMesId::dragEnd);
        setCursor(kArrow);
      }
      break;
    case FloorHit::onControl: {
      if (tooltipShown) {
        FloorHit now;
        hitTestFloor(e.getPosition(), now, false);
        // When the release lands off the pressed control, the tip hides and the hovered control is
        // forgotten, so hovering it again shows the tip anew.
        if (now.control != currentHit.control) {
          setCursor(kArrow);
          hideTip();
          lastHoveredControl = nullptr;
        }
      }
      if (currentHit.control) {
        // Any control press gets a release while active, Ctrl-clicks included.
        if (!inactive) toControl(currentHit.control, currentHit.panel, e, ControlEvent::up);
        refreshTooltip();
        currentHit.control = nullptr;
      }
      break;
    }
    case FloorHit::onJack:
      if (dragging) {
        setCursor(kArrow);
        postMessage(InstContMesId::dragEnd);
        floorThread->postRequest({FloorRequest::highlightOff, nullptr, {}, currentHit});
        // The bars stay only if the release is in an edge zone.
        if (!inEdgeZones(e.getPosition())) hideBars();
      }
      break;
    default: break;
  }
  // Every left release clears the capture and the drag state, whatever was hit.
  capturedControl = nullptr;
  dragging = false;
}

void SectionFloor::selectAndCentre(int index) {
  command(InstCommand::selectItem, index);
  postMessage(InstContMesId::updateAllUIExcPatchMan);
  // A panel that is not a TypeUI reaches centreOnPanel as null.
  if (const std::shared_ptr<FxChain> chain = floorThread->getChain())
    floorThread->centreOnPanel(dynamic_cast<TypeUI*>(chain->getTypeUI(index)));
}

void SectionFloor::mouseDoubleClick(const juce::MouseEvent& e) {
  // Tested into a local hit, so a left double-click leaves currentHit alone.
  FloorHit hit;
  hitTestFloor(e.getPosition(), hit, false);
  if (e.mods.isLeftButtonDown()) {
    if (hit.kind == FloorHit::onPanel) {
      command(InstCommand::selectItem, hit.chainPosition - 1);
      postMessage(InstContMesId::updateAllUIExcPatchMan);
      floorThread->centreOnPanel(hit.panel);
    } else if (hit.kind == FloorHit::onJack && !inactive) {
      WireEnds wire = wireTo(hit);
      // The flag sent to setOutputFlag is derived from the answer of isOutputFlagClear. Only
      // success marks the patch edited and refreshes the UI.
      const bool flagSet = command(InstCommand::isOutputFlagClear, 0, 0, &wire) == 0;
      wire.flag = flagSet ? 1 : 0;
      if (command(InstCommand::setOutputFlag, 0, 0, &wire) == InstCommand::kSuccess) {
        command(InstCommand::markPatchEdited);
        postMessage(InstContMesId::updateAllUIExcPatchMan);
      }
    }
  } else if (e.mods.isRightButtonDown() && !inactive) {
    if (hit.kind == FloorHit::onPanel || hit.kind == FloorHit::onControl) {
      command(InstCommand::removeItem, hit.chainPosition - 1);
      // After the removal, the stored hit and the capture are cleared, so later events do not
      // reach the removed panel's control through them.
      currentHit = FloorHit();
      capturedControl = nullptr;
      command(InstCommand::markPatchEdited);
    } else if (hit.kind == FloorHit::onJack) {
      WireEnds wire = wireTo(hit);
      if (command(InstCommand::disconnect, 0, 0, &wire) == InstCommand::kSuccess) {
        command(InstCommand::markPatchEdited);
        postMessage(InstContMesId::updateAllUIExcPatchMan);
      }
    }
  }
}

void SectionFloor::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) {
  // Only the wheel's direction counts. Wheeling down magnifies by -1, the same as PLUS. The event
  // is then passed on to the default handling.
  floorThread->magnify(wheel.deltaY < 0 ? -1 : 1);
  repaint();
  juce::Component::mouseWheelMove(e, wheel);
}

// ---- buttons -----------------------------------------------------------------------------

void SectionFloor::buttonClicked(juce::Button* button) {
  if (button == &plus || button == &minus) {
    // PLUS magnifies by -1 and MINUS by +1, each one step per click.
    floorThread->magnify(button == &plus ? -1 : 1);
    repaint();
    return;
  }
  const std::shared_ptr<FxChain> chain = floorThread->getChain();
  if (!chain || chain->size() == 0) return;
  const int selected = command(InstCommand::getSelectedItem);
  // Selection steps are clamped to the chain: LEFT at item 0 and RIGHT at the last item reselect
  // and re-centre the same item. An empty chain does nothing.
  if (button == &left) selectAndCentre(std::max(selected - 1, 0));
  else if (button == &right) selectAndCentre(std::min(selected + 1, chain->size() - 1));
}

void SectionFloor::buttonMouseExit(YDrawableButton*, const juce::MouseEvent& e) { handleExit(e); }

// ---- the jack bars ---------------------------------------------------------------------------

FloorHit SectionFloor::barHit(const IOBar* bar) const {
  // Classifies a bar the same way hitTestFloor does, with the jack pin left at its default.
  FloorHit hit;
  hit.kind = FloorHit::onJack;
  const bool input = bar == &inputBar;
  hit.chainPosition = input ? FloorHit::kInputBar : FloorHit::kOutputBar;
  hit.jackDirection = input ? FloorHit::kOutputJack : FloorHit::kInputJack;
  return hit;
}

void SectionFloor::barMouseExit(IOBar*, const juce::MouseEvent& e) { handleExit(e); }

void SectionFloor::barMouseDown(IOBar* bar, const juce::MouseEvent& e) {
  // Unlike mouseDown, a non-left press returns before being recorded.
  if (!isLeft(e)) return;
  remember(lastEvent, e);
  dragging = false;
  // Storing the bar's jack lets barMouseDrag, through mouseDrag, take the jack branch and start a
  // wire drag.
  currentHit = barHit(bar);
}

void SectionFloor::barMouseDrag(IOBar*, const juce::MouseEvent& e) { mouseDrag(e); }

void SectionFloor::barMouseUp(IOBar* bar, const juce::MouseEvent& e) {
  remember(lastEvent, e);
  // Unlike mouseUp's jack branch, ending a drag here leaves the bars where they are.
  currentHit = barHit(bar);
  if (dragging && isLeft(e)) {
    postMessage(InstContMesId::dragEnd);
    floorThread->postRequest({FloorRequest::highlightOff, nullptr, {}, currentHit});
  }
  dragging = false;
}

void SectionFloor::barMouseMove(IOBar* bar, const juce::MouseEvent&) {
  if (!inactive) setDragCursor(*bar, kWire, bar->dragCursorSet());
}

void SectionFloor::barItemDropped(IOBar*, const juce::String& description, juce::Component*, juce::Point<int>) {
  // A wire dropped on a bar completes like a drop on the floor. The bar's own drop point is not
  // used.
  if (!inactive && description == QovDragDescription::fromJack) dropWireEnd();
}

// ---- drops ---------------------------------------------------------------------------------------

bool SectionFloor::isInterestedInDragSource(const SourceDetails& details) {
  // Nothing is accepted while inactive. Catalog icons count only with a category from 4 to 10
  // inclusive.
  if (inactive) return false;
  const juce::String description = details.description.toString();
  if (description == QovDragDescription::fromCatalog) {
    const auto* icon = dynamic_cast<QovJuce_TypeIcon*>(details.sourceComponent.get());
    return icon && icon->getCategory() >= 4 && icon->getCategory() <= 10;
  }
  return description == QovDragDescription::fromEfx || description == QovDragDescription::fromJack ||
         description == QovDragDescription::fromAssigner;
}

void SectionFloor::itemDragEnter(const SourceDetails& details) {
  if (details.description.toString() != QovDragDescription::fromCatalog) return;
  if (auto* dragged = dynamic_cast<Qov_DragAndDropComponent*>(details.sourceComponent.get())) dragged->setCursorKind(kArrow);
}

void SectionFloor::itemDragMove(const SourceDetails& details) {
  if (details.description.toString() != QovDragDescription::fromAssigner) return;
  auto* dragged = dynamic_cast<Qov_DragAndDropComponent*>(details.sourceComponent.get());
  if (!dragged) return;
  FloorHit hit;
  hitTestFloor(details.localPosition, hit, false);
  // Only a control on a panel whose item is a TypeLib can take an assignment; anything else shows
  // no-drop.
  const bool bindable = hit.kind == FloorHit::onControl && hit.panel && dynamic_cast<TypeLib*>(&hit.panel->getItem());
  dragged->setCursorKind(bindable ? kArrow : kNoDrop);
}

void SectionFloor::itemDragExit(const SourceDetails& details) {
  const juce::String description = details.description.toString();
  if (description != QovDragDescription::fromCatalog && description != QovDragDescription::fromAssigner) return;
  if (auto* dragged = dynamic_cast<Qov_DragAndDropComponent*>(details.sourceComponent.get())) dragged->setCursorKind(kNoDrop);
}

void SectionFloor::itemDropped(const SourceDetails& details) {
  // Like the other drop handlers, this does nothing while inactive.
  if (inactive) return;
  const juce::String description = details.description.toString();
  const int x = details.localPosition.x;
  if (description == QovDragDescription::fromCatalog) {
    auto* icon = dynamic_cast<QovJuce_TypeIcon*>(details.sourceComponent.get());
    if (!icon) return;
    juce::String name = icon->getItemName();
    // The insertion index comes from the drop's x. The item name is passed by pointer.
    if (command(InstCommand::insertItem, floorThread->insertIndexAt(x), 0, &name) == InstCommand::kSuccess)
      command(InstCommand::markPatchEdited);
    // Runs after every catalog drop, whatever insertItem returned.
    icon->droppedOnTrash();
  } else if (description == QovDragDescription::fromEfx) {
    const int p = floorThread->insertIndexAt(x);
    // p is the insertion index and c the dragged panel's chain position (item c-1). An index equal
    // to c-1 or c lies beside the panel itself and causes no move. For c = 3, only p of 0, 1, 4
    // and beyond call moveItem.
    const int c = currentHit.chainPosition;
    if ((p < c - 1 || p > c) && command(InstCommand::moveItem, p, c - 1) == InstCommand::kSuccess)
      command(InstCommand::markPatchEdited);
  } else if (description == QovDragDescription::fromJack) {
    dropWireEnd();
  } else if (description == QovDragDescription::fromAssigner) {
    auto* assign = dynamic_cast<AssignerDropComponent*>(details.sourceComponent.get());
    FloorHit hit;
    hitTestFloor(details.localPosition, hit, false);
    if (!assign || hit.kind != FloorHit::onControl || !hit.panel || !hit.control) return;
    auto* item = dynamic_cast<TypeLib*>(&hit.panel->getItem());
    // The control's parameter index and whether its kind is the tap kind decide the assignment.
    if (item) assign->assignTo(item, hit.control->getParamIndex(), hit.control->getKind() == kTapControl);
  }
}

void SectionFloor::dropWireEnd() {
  // The release point comes from lastEvent, not from the drop details. With no event recorded yet,
  // nothing happens.
  if (!lastEvent) return;
  FloorHit over;
  hitTestFloor(lastEvent->getPosition(), over, false);
  int result = InstCommand::kFailure;
  if (over.kind == FloorHit::onJack) {
    WireEnds wire = wireTo(over);
    wire.sourcePosition = currentHit.chainPosition;
    wire.sourcePin = currentHit.jackPin;
    wire.sourceDirection = currentHit.jackDirection;
    result = command(InstCommand::connect, 0, 0, &wire);
  } else {
    WireEnds wire = wireTo(currentHit);
    // Released off any jack, the source jack's output flag is set to 1 when the release is above
    // the press point. A press at y 120 released at y 80 sends 1.
    wire.flag = lastEvent->y < lastEvent->getMouseDownY() ? 1 : 0;
    result = command(InstCommand::setOutputFlag, 0, 0, &wire);
  }
  if (result == InstCommand::kSuccess) {
    command(InstCommand::markPatchEdited);
    postMessage(InstContMesId::updateAllUIExcPatchMan);
  }
}

void SectionFloor::removeHitPanel() {
  // Needs a panel in currentHit; its item index is the chain position minus one.
  if (!currentHit.panel) return;
  if (command(InstCommand::removeItem, currentHit.chainPosition - 1) == InstCommand::kSuccess)
    command(InstCommand::markPatchEdited);
}

void SectionFloor::disconnectHitJack() {
  // Acts on the jack stored in currentHit, usually from the last press.
  WireEnds wire = wireTo(currentHit);
  if (command(InstCommand::disconnect, 0, 0, &wire) == InstCommand::kSuccess) {
    command(InstCommand::markPatchEdited);
    postMessage(InstContMesId::updateAllUIExcPatchMan);
  }
}
