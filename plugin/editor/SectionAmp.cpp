/*
 * Shows the amplifier section: an amplifier panel held by reference and drawn into ampImage by
 * AmpThread, or the empty-amp picture when there is no panel. renderLock guards the panel,
 * ampImage and greyed, which the thread's drawRequest uses, so message-thread steps that touch
 * them take it. paint copies ampImage into paintCache under the lock and greys the copy outside
 * it. Mouse events go to the control under the pointer with tooltips and cursors. A drag from
 * empty space drags the whole amplifier, and assignAt assigns a dropped controller to the control
 * under the drop point.
 */
#include "plugin/editor/SectionAmp.h"

#include <string>

#include "plugin/core/controller/InstContMesBase.h"
#include "plugin/core/graph/TypeLib.h"
#include "plugin/core/hub/QOVToolTip.h"
#include "plugin/core/panels/TypeUI.h"
#include "plugin/editor/AssignerDropComponent.h"
#include "plugin/editor/ColourMatrix.h"
#include "plugin/editor/DragCursor.h"
#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/QovDragDescriptions.h"
#include "plugin/editor/QovDragStart.h"

namespace {

constexpr int kAmpPart = 1;
const ContentDropRows kAmpRows{QovDragDescription::fromAmp, 0, kAmpPart};


// Replaces the tooltip's text when it differs; true when it did.
bool replaceTipText(const juce::String& text) {
  QOVToolTip* tip = QOVToolTip::ifCreated();
  if (!tip || tip->getText() == text) return false;
  tip->setText(text);
  tip->repaint();
  return true;
}

void showTipNear(const juce::MouseEvent& event) {
  if (QOVToolTip* tip = QOVToolTip::ifCreated()) {
    const juce::Point<int> screen = event.getScreenPosition();
    tip->placeNear(screen.x, screen.y);
    tip->showTip();
  }
}

bool textOf(const TypeUI& panel, const CtrlBase* control, juce::String& text) {
  std::string found;
  if (!panel.getToolTipText(control, found)) return false;
  text = juce::String::fromUTF8(found.c_str());
  return true;
}

}  // namespace

SectionAmp::SectionAmp(EditorControllerLink& link) : QOVComponent(link), SectionContentTarget(kAmpRows, *this, link) {
  // The thread reaches this section only through its AmpDrawing side.
  ampThread = std::make_unique<AmpThread>(static_cast<AmpDrawing&>(*this));
}

SectionAmp::~SectionAmp() {
  ampThread.reset();
  dragComponent.reset();
  if (ampPanel) ampPanel->release();
}

void SectionAmp::setInactive(int flag) {
  QOVComponent::setInactive(flag);
  // The thread reads this atomic copy of the flag in drawRequest rather than inactive.
  inactiveForThread = flag;
}

void SectionAmp::refreshFromController() {
  TypeUI* panel = nullptr;
  controller.dispatchCommand(InstCommand::getAmpModelTypeUI, kAmpPart, 0, 0, &panel);
  if (panel != ampPanel) {
    const juce::ScopedLock hold(renderLock);
    // The new panel gains its reference before the old one is released, and both happen under the
    // lock, so drawRequest, which takes the same lock, never sees a released panel.
    if (panel) panel->addRef();
    TypeUI* old = ampPanel;
    ampPanel = panel;
    // The old panel's controls go with its reference.
    capturedControl = nullptr;
    lastHoveredControl = nullptr;
    if (old) old->release();
    centrePanel();
  }
  bool drawPanel = false;
  {
    const juce::ScopedLock hold(renderLock);
    if (!ampImage.isValid() && getWidth() > 0 && getHeight() > 0)
      ampImage = juce::Image(juce::Image::RGB, getWidth(), getHeight(), true);
    if (ampPanel) {
      drawPanel = true;
    } else if (ampImage.isValid()) {
      emptyAmpImage = EditorArtwork::image(kEmptyAmpPicture);
      juce::Graphics g(ampImage);
      g.drawImageAt(emptyAmpImage, 0, 0);
      // Without a panel, greyed follows inactive here; with a panel, drawRequest sets it after
      // drawing.
      greyed = inactive != 0;
    }
  }
  if (drawPanel) requestRedraw(AmpThread::drawAll);
}

void SectionAmp::paramsChanged() {
  if (!ampPanel) return;
  {
    const juce::ScopedLock hold(renderLock);
    // Values are refreshed under the lock because the thread may be drawing the same panel.
    ampPanel->refreshValues(0, true);
  }
  requestRedraw(AmpThread::redrawChanged);
}

void SectionAmp::refreshTooltip() {
  juce::String text;
  if (!tooltipShown || !capturedControl || !ampPanel) return;
  if (textOf(*ampPanel, capturedControl, text)) replaceTipText(text);
}

void SectionAmp::removeAmp() {
  if (inactive != 0) return;
  // Nothing is refreshed or marked edited unless the controller reports success.
  if (controller.dispatchCommand(InstCommand::removeAmpModelItems, kAmpPart, 0, 0, nullptr) != InstCommand::kSuccess) return;
  refreshFromController();
  repaint();
  controller.dispatchCommand(InstCommand::markPatchEdited, 0, 0, 0, nullptr);
}

juce::Image SectionAmp::getAmpImage() const {
  const juce::ScopedLock hold(renderLock);
  // A copy is returned, so the caller's image cannot change under it while the thread redraws
  // ampImage.
  return ampImage.isValid() ? ampImage.createCopy() : juce::Image();
}

bool SectionAmp::isGreyed() const {
  const juce::ScopedLock hold(renderLock);
  return greyed;
}

void SectionAmp::paint(juce::Graphics& g) {
  if (!paintCache.isValid()) return;
  bool grey = false;
  {
    juce::Graphics cache(paintCache);
    cache.fillAll(juce::Colours::black);
    const juce::ScopedLock hold(renderLock);
    if (ampImage.isValid()) cache.drawImageAt(ampImage, 0, 0);
    grey = greyed;
  }
  // Greying is applied to paintCache rather than ampImage, so the thread's picture keeps its
  // colours and the grey look is remade on each paint.
  if (grey) applyColourMatrix(paintCache, paintCache.getWidth(), paintCache.getHeight());
  g.drawImageAt(paintCache, 0, 0);
}

void SectionAmp::resized() {
  // The cache is remade on each size change; a zero side leaves it null, and paint then draws
  // nothing.
  paintCache = getWidth() > 0 && getHeight() > 0 ? juce::Image(juce::Image::RGB, getWidth(), getHeight(), true) : juce::Image();
  const juce::ScopedLock hold(renderLock);
  centrePanel();
}

void SectionAmp::centrePanel() {
  if (!ampPanel) return;
  const juce::Rectangle<int> panel = ampPanel->getBounds();
  // Centring uses integer halving, so for example a 300-wide panel in a 401-wide section sits at x
  // 50.
  ampPanel->setPosition((getWidth() - panel.getWidth()) / 2, (getHeight() - panel.getHeight()) / 2);
}

void SectionAmp::drawRequest(int type) {
  const juce::ScopedLock hold(renderLock);
  // A request that arrives before the image exists or after the panel is gone is dropped.
  if (!ampPanel || !ampImage.isValid()) return;
  if (type == AmpThread::drawAll) {
    juce::Graphics g(ampImage);
    g.fillAll(juce::Colours::black);
    ampPanel->drawAll(g);
    greyed = inactiveForThread.load() != 0;
  } else {
    ampPanel->redrawChangedControls(ampImage);
  }
}

void SectionAmp::requestDrawn() { controller.sendInstContMes(new InstContMesRepaintAmp()); }

void SectionAmp::setCursor(int kind) { setDragCursor(*this, kind, cursorSet); }

CtrlBase* SectionAmp::controlAt(juce::Point<int> at) const {
  return ampPanel ? ampPanel->findControlAt(at.x, at.y) : nullptr;
}

CtrlBase* SectionAmp::assignableControlAt(juce::Point<int> at) const {
  // Only a panel whose item is a TypeLib offers its controls for assignment.
  if (!ampPanel || !dynamic_cast<TypeLib*>(&ampPanel->getItem())) return nullptr;
  return controlAt(at);
}

void SectionAmp::hideTooltip() {
  if (QOVToolTip* tip = QOVToolTip::ifCreated()) tip->hideTip();
  tooltipShown = false;
}

void SectionAmp::mouseMove(const juce::MouseEvent& event) {
  const juce::MouseEvent e = event.getEventRelativeTo(this);
  CtrlBase* control = controlAt(e.getPosition());
  if (control) {
    juce::String text;
    const bool hasText = textOf(*ampPanel, control, text);
    if (hasText) {
      replaceTipText(text);
      // The tip is moved and shown again only when it was hidden or the pointer has reached
      // another control; moving within one control only updates the text.
      if (!tooltipShown || control != lastHoveredControl) {
        showTipNear(e);
        tooltipShown = true;
      }
    }
    setCursor(inactive == 0 ? kCursorPointingHand : 0);
    // A control without tooltip text falls through so that any shown tip is hidden.
    if (hasText) {
      lastHoveredControl = control;
      return;
    }
  } else {
    setCursor(0);
  }
  if (tooltipShown) hideTooltip();
  lastHoveredControl = control;
}

void SectionAmp::mouseDown(const juce::MouseEvent& event) {
  const juce::MouseEvent e = event.getEventRelativeTo(this);
  controlDragEnabled = false;
  dragging = false;
  if (inactive != 0 || !e.mods.isLeftButtonDown()) return;
  capturedControl = controlAt(e.getPosition());
  if (!capturedControl) return;
  // With Ctrl held the control still gets the press, but not the drags that follow.
  if (!e.mods.isCtrlDown()) controlDragEnabled = true;
  {
    const juce::ScopedLock hold(renderLock);
    capturedControl->mouseDown(e);
  }
  if (ampPanel) requestRedraw(AmpThread::redrawChanged);
  refreshTooltip();
}

void SectionAmp::mouseDrag(const juce::MouseEvent& event) {
  const juce::MouseEvent e = event.getEventRelativeTo(this);
  if (inactive != 0 || !e.mods.isLeftButtonDown()) return;
  if (!capturedControl) {
    if (dragging) {
      if (dragComponent) setCursor(dragComponent->getCursorKind());
    } else if (ampPanel && e.mouseWasDraggedSinceMouseDown()) {
      startAmpDrag(e);
    }
    return;
  }
  if (!controlDragEnabled) return;
  {
    const juce::ScopedLock hold(renderLock);
    capturedControl->mouseDrag(e);
  }
  juce::String text;
  const bool hasText = ampPanel && textOf(*ampPanel, capturedControl, text);
  const bool changed = hasText && replaceTipText(text);
  if (!tooltipShown && hasText) {
    showTipNear(e);
    tooltipShown = true;
  } else if (changed) {
    if (QOVToolTip* tip = QOVToolTip::ifCreated()) tip->repaint();
  }
  requestRedraw(AmpThread::redrawChanged);
  setCursor(kCursorPointingHand);
}

void SectionAmp::startAmpDrag(const juce::MouseEvent& e) {
  bool missing = false;
  {
    const juce::ScopedLock hold(renderLock);
    missing = !ampImage.isValid();
  }
  // A missing picture is first rebuilt from the controller, so the drag can have an image.
  if (missing) refreshFromController();
  juce::Image image;
  {
    const juce::ScopedLock hold(renderLock);
    image = makeSectionDragImage(ampImage);
  }
  auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
  if (!container || !image.isValid()) return;
  if (!dragComponent) {
    dragComponent = std::make_unique<DnDCompAmpContent>(*this);
    dragComponent->setSourceComponent(this);
  }
  const juce::Point<int> pointer = e.getScreenPosition();
  // The image rectangle is placed so the point that was pressed stays under the pointer.
  startQovDrag(*container, QovDragDescription::fromAmp, *dragComponent, image,
               {pointer.x - e.x, pointer.y - e.y, image.getWidth(), image.getHeight()}, pointer);
  controller.sendInstContMes(new InstContMesDragStart());
  dragging = true;
  // The source shows kind 0 until a drop target writes its own kind.
  dragComponent->setCursorKind(0);
}

void SectionAmp::endAmpDrag() {
  controller.sendInstContMes(new InstContMesDragEnd());
  setCursor(0);
  dragging = false;
}

void SectionAmp::mouseUp(const juce::MouseEvent& event) {
  const juce::MouseEvent e = event.getEventRelativeTo(this);
  controlDragEnabled = false;
  if (!e.mods.isLeftButtonDown()) return;
  // Releasing away from the pressed control hides its tip and resets the cursor.
  if (tooltipShown && controlAt(e.getPosition()) != capturedControl) {
    setCursor(0);
    hideTooltip();
    lastHoveredControl = nullptr;
  }
  if (capturedControl) {
    {
      const juce::ScopedLock hold(renderLock);
      capturedControl->mouseUp(e);
    }
    if (ampPanel) requestRedraw(AmpThread::redrawChanged);
    refreshTooltip();
    capturedControl = nullptr;
  }
  if (dragging) endAmpDrag();
}

void SectionAmp::mouseExit(const juce::MouseEvent& event) {
  const juce::MouseEvent e = event.getEventRelativeTo(this);
  if (capturedControl) {
    {
      const juce::ScopedLock hold(renderLock);
      // Leaving the section counts as a release for the pressed control, so it does not stay
      // captured.
      capturedControl->mouseUp(e);
    }
    requestRedraw(AmpThread::redrawChanged);
    capturedControl = nullptr;
  }
  if (dragging) endAmpDrag();
  if (tooltipShown) {
    hideTooltip();
    setCursor(0);
  }
  lastHoveredControl = nullptr;
}

void SectionAmp::mouseDoubleClick(const juce::MouseEvent& event) {
  if (event.mods.isRightButtonDown()) removeAmp();
}

void SectionAmp::assignAt(AssignerDropComponent& assignment, juce::Point<int> at) {
  // A tap-key control is assigned as a tap; a drop outside any assignable control does nothing.
  if (CtrlBase* control = assignableControlAt(at))
    assignment.assignTo(&ampPanel->getItem(), control->getParamIndex(), control->getKind() == CtrlBase::tapKey);
}
