/*
 * Shows the patch's cabinet and microphone. The cabinet panel's background is scaled into a copy
 * of the empty-cabinet picture, and a view image is rebuilt from it on paint whenever dirty is
 * set. The rebuild crops by mic distance, draws the mic panel on top and greys the image while
 * inactive. Both panels come from the controller by part number and are held with a reference that
 * refreshFromController exchanges. The mouse moves the mic sideways, and the wheel and the minus
 * and plus buttons change its distance. A drag that starts away from the mic drags the whole
 * section, and a right double-click removes both parts.
 */
#include "plugin/editor/SectionCabi.h"

#include "plugin/core/controller/InstContMesBase.h"
#include "plugin/core/graph/TypeLib.h"
#include "plugin/core/panels/TypeUICabi.h"
#include "plugin/core/panels/TypeUIMic.h"
#include "plugin/editor/AssignerDropComponent.h"
#include "plugin/editor/CabinetView.h"
#include "plugin/editor/ColourMatrix.h"
#include "plugin/editor/DragCursor.h"
#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/EditorButtons.h"
#include "plugin/editor/EditorPointer.h"
#include "plugin/editor/QovDragDescriptions.h"
#include "plugin/editor/QovDragStart.h"

namespace {

// Part numbers passed to the controller commands; together they form the mask 2 | 4 = 6 used for
// removal and for the drop rows.
constexpr int kCabinetPart = 2;
constexpr int kMicPart = 4;
constexpr int kDistanceParam = 1;
const ContentDropRows kCabinetRows{QovDragDescription::fromCab, 2, kCabinetPart | kMicPart};

// Both states get the same picture, so the button looks the same whether on or off.
std::unique_ptr<YDrawableButton> makeButton(const char* name, const char* picture, juce::Rectangle<int> bounds) {
  auto button = std::make_unique<YDrawableButton>(name, juce::DrawableButton::ImageRaw);
  const juce::Image image = EditorArtwork::image(picture);
  setOffOnImages(*button, image, image);
  button->setBounds(bounds);
  return button;
}

// A part's panel of that class, with a reference, in place of the held one.
template <typename Panel>
bool exchange(Panel*& held, Panel* found) {
  // Returns false when nothing changed, so no reference counts move. Otherwise the new panel gains
  // a reference before the old one loses its own; for example, held A and found B gives B one more
  // reference, held becomes B, then A is released.
  if (found == held) return false;
  if (found) found->addRef();
  Panel* old = held;
  held = found;
  if (old) old->release();
  return true;
}

}  // namespace

SectionCabi::SectionCabi(EditorControllerLink& link)
    : QOVComponent(link),
      SectionContentTarget(kCabinetRows, *this, link),
      defaultCabImage(EditorArtwork::image(kEmptyCabinetPicture)),
      cabinetPicture(defaultCabImage.createCopy()),
      minusButton(makeButton("QOV_CAB_MINUS", "cab_minus.png", {300, 0, 30, 34})),
      plusButton(makeButton("QOV_CAB_PLUS", "cab_plus.png", {337, 0, 30, 34})) {
  // The buttons are added hidden and appear only when updateButtons decides to show them. The exit
  // listener routes leaving a button through mouseExit, which hides them again.
  for (YDrawableButton* button : {minusButton.get(), plusButton.get()}) {
    button->addListener(this);
    button->exitListener = this;
    addChildComponent(*button);
  }
  setWantsKeyboardFocus(true);
}

SectionCabi::~SectionCabi() {
  // Releases the references that exchange took.
  if (cabPanel) cabPanel->release();
  if (micPanel) micPanel->release();
  removeAllChildren();
}

void SectionCabi::refreshFromController() {
  TypeUI* found = nullptr;
  controller.dispatchCommand(InstCommand::getAmpModelTypeUI, kCabinetPart, 0, 0, &found);
  // A part of any other panel class casts to null and is treated as no cabinet.
  auto* cabinet = dynamic_cast<TypeUICabi*>(found);
  if (cabinet != cabPanel) {
    // fitCabinet takes the new panel directly. The exchange must come before drawCabinetPicture,
    // which reads cabPanel and cabBounds.
    fitCabinet(cabinet);
    exchange(cabPanel, cabinet);
    dirty = true;
    drawCabinetPicture();
  }
  // Reset so that a command which writes nothing cannot hand the cabinet pointer to the mic cast.
  found = nullptr;
  controller.dispatchCommand(InstCommand::getAmpModelTypeUI, kMicPart, 0, 0, &found);
  auto* mic = dynamic_cast<TypeUIMic*>(found);
  if (mic != micPanel) {
    if (mic) {
      // Area and margins are set before the exchange and placeMic, because placeMic uses the
      // area's height.
      mic->setArea(getLocalBounds());
      mic->setMargins(CabinetView::kMicMargin, CabinetView::kMicMargin);
    }
    exchange(micPanel, mic);
    placeMic();
    dirty = true;
    // -1 makes the distance comparison below differ, so the view is rebuilt for the new mic.
    lastDistance = -1;
  }
  // Even with unchanged panels, a mic moved or a distance changed since the last rebuild marks the
  // view dirty.
  if (micPanel && (micPanel->getBounds().getX() != lastMicX || getDistance() != lastDistance)) dirty = true;
  if (inactive != lastInactive) dirty = true;
  // updateButtons comes first so that it runs even when dirty is already true.
  if (updateButtons() || dirty) repaint();
}

void SectionCabi::fitCabinet(TypeUICabi* panel) {
  if (!panel) {
    // With no cabinet both rectangles are empty; rebuildView then crops over the whole section,
    // since cabPanel is null.
    cabBounds = cabMagnify = {};
    return;
  }
  const CabinetView::Fit fit = CabinetView::fitCabinet(panel->getRoom(), panel->getCabinetInRoom(),
                                                       panel->getCabinetCentre(), defaultCabImage.getWidth());
  cabBounds = fit.bounds;
  cabMagnify = fit.magnifyArea;
}

void SectionCabi::drawCabinetPicture() {
  // Each redraw starts from a fresh copy of the empty picture, so an earlier cabinet never shows
  // through.
  cabinetPicture = defaultCabImage.createCopy();
  if (!cabPanel || !cabinetPicture.isValid()) return;
  const juce::Rectangle<int> reference = cabPanel->getCabinetInRoom();
  juce::Graphics g(cabinetPicture);
  // The source is the top-left region the size of the cabinet-in-room rectangle, scaled into
  // cabBounds.
  g.drawImage(cabPanel->getBackgroundImage(), cabBounds.getX(), cabBounds.getY(), cabBounds.getWidth(), cabBounds.getHeight(),
              0, 0, reference.getWidth(), reference.getHeight());
}

void SectionCabi::placeMic() {
  // The mic sits on the bottom of its area: y is the area height minus the mic height, for example
  // 200 - 40 = 160.
  if (micPanel) micPanel->setPosition(micPanel->getMicPositionX(), micPanel->getArea().getHeight() - micPanel->getBounds().getHeight());
}

void SectionCabi::paramsChanged() {
  if (cabPanel) cabPanel->refreshValues(0, true);
  if (micPanel) {
    // The qualified call runs TypeUI's version even if TypeUIMic overrides refreshValues. placeMic
    // follows because the place step may have changed.
    micPanel->TypeUI::refreshValues(0, true);
    placeMic();
  }
  dirty = true;
  controller.sendInstContMes(new InstContMesRepaintCab());
}

void SectionCabi::removeCabinet() {
  // Nothing happens while inactive, and a failed removal neither refreshes the view nor marks the
  // patch edited.
  if (inactive != 0) return;
  if (controller.dispatchCommand(InstCommand::removeAmpModelItems, kCabinetPart | kMicPart, 0, 0, nullptr) !=
      InstCommand::kSuccess)
    return;
  // Re-reading the parts, now absent, releases the held panels and clears the picture.
  refreshFromController();
  updateButtons();
  repaint();
  controller.dispatchCommand(InstCommand::markPatchEdited, 0, 0, 0, nullptr);
}

bool SectionCabi::updateButtons() {
  // Buttons are shown only while the pointer is inside, a mic exists and the section is active.
  // Both toggle together, so minus's visibility stands for both; true means visibility changed.
  const bool show = getLocalBounds().contains(EditorPointer::positionIn(*this)) && micPanel && inactive == 0;
  if (minusButton->isVisible() == show) return false;
  minusButton->setVisible(show);
  plusButton->setVisible(show);
  return true;
}

int SectionCabi::getDistance() const {
  // With no mic, the distance is kMaxDistance.
  if (!micPanel) return CabinetView::kMaxDistance;
  NetListItem& item = micPanel->getItem();
  return CabinetView::distanceOfStep(item.getParamStep(kDistanceParam, true), item.getStepCount(kDistanceParam));
}

void SectionCabi::setDistance(int distance) {
  if (!micPanel) return;
  NetListItem& item = micPanel->getItem();
  item.setParamStep(kDistanceParam, CabinetView::stepOfDistance(distance, item.getStepCount(kDistanceParam)), true);
  controller.dispatchCommand(InstCommand::markPatchEdited, 0, 0, 0, nullptr);
}

void SectionCabi::moveMicTo(int x) {
  if (!micPanel) return;
  NetListItem& item = micPanel->getItem();
  // The step comes from x, the mic and area widths and the step count. The patch is marked edited
  // only when the step changes. placeMic then snaps the mic to its step's position.
  const int step = CabinetView::placeStepAt(x, micPanel->getBounds().getWidth(), micPanel->getArea().getWidth(),
                                            item.getStepCount(TypeUIMic::kPlaceParam));
  if (step != item.getParamStep(TypeUIMic::kPlaceParam, true)) {
    item.setParamStep(TypeUIMic::kPlaceParam, step, true);
    controller.dispatchCommand(InstCommand::markPatchEdited, 0, 0, 0, nullptr);
  }
  placeMic();
}

void SectionCabi::paint(juce::Graphics& g) {
  // The view image is made on the first paint that has a non-empty size.
  if (!viewImage.isValid() && getWidth() > 0 && getHeight() > 0)
    viewImage = juce::Image(juce::Image::RGB, getWidth(), getHeight(), true);
  if (!viewImage.isValid()) return;
  // Without dirty, or before the empty picture has loaded, the last view is painted again.
  if (dirty && defaultCabImage.isValid()) rebuildView();
  g.drawImageAt(viewImage, 0, 0);
}

void SectionCabi::rebuildView() {
  const int distance = getDistance();
  // With a cabinet the crop is based on its magnify area, otherwise on the whole section.
  const juce::Rectangle<int> area = cabPanel ? cabMagnify : getLocalBounds();
  const juce::Rectangle<int> source =
      CabinetView::sourceRect(defaultCabImage.getWidth(), defaultCabImage.getHeight(), area, distance);
  {
    // The Graphics is scoped so it is gone before applyColourMatrix works on the image's pixels.
    juce::Graphics g(viewImage);
    g.fillAll(juce::Colours::black);
    g.drawImage(cabinetPicture, 0, 0, viewImage.getWidth(), viewImage.getHeight(), source.getX(), source.getY(),
                source.getWidth(), source.getHeight());
    // Recorded so that refreshFromController can tell later whether the distance or mic position
    // drifted.
    lastDistance = distance;
    if (micPanel) {
      micPanel->drawAll(g);
      lastMicX = micPanel->getBounds().getX();
    }
  }
  if (inactive != 0) applyColourMatrix(viewImage, viewImage.getWidth(), viewImage.getHeight());
  lastInactive = inactive;
  dirty = false;
}

void SectionCabi::buttonClicked(juce::Button* button) {
  if (!micPanel) return;
  const int distance = getDistance();
  // Minus moves the mic farther and plus closer; for example, distance 3 becomes 4 on minus and 2
  // on plus.
  if (button == minusButton.get()) setDistance(distance + 1);
  else if (button == plusButton.get()) setDistance(distance - 1);
  else return;
  dirty = true;
  repaint();
}

void SectionCabi::buttonMouseExit(YDrawableButton*, const juce::MouseEvent& event) { mouseExit(event); }

void SectionCabi::setCursor(int kind) { setDragCursor(*this, kind, cursorSet); }

void SectionCabi::mouseEnter(const juce::MouseEvent&) {
  if (updateButtons()) repaint();
}

void SectionCabi::mouseExit(const juce::MouseEvent& event) {
  // Button events come in this section's coordinates already.
  const juce::Point<int> at = event.eventComponent == this || event.eventComponent == minusButton.get() ||
                                      event.eventComponent == plusButton.get()
                                  ? event.getPosition()
                                  : event.getEventRelativeTo(this).getPosition();
  if (!getLocalBounds().contains(at) && updateButtons()) repaint();
  // Leaving ends a mic drag. A section drag sends DragEnd and resets the cursor, but dragging
  // stays set until mouseUp.
  micDragging = false;
  if (dragging) {
    controller.sendInstContMes(new InstContMesDragEnd());
    setCursor(0);
  }
}

void SectionCabi::mouseDown(const juce::MouseEvent& event) {
  const juce::MouseEvent e = event.getEventRelativeTo(this);
  dragging = false;
  micDragging = false;
  // Both flags are cleared first, so an inactive or non-left press leaves no drag running.
  if (inactive != 0 || !e.mods.isLeftButtonDown()) return;
  if (micPanel && micPanel->getBounds().contains(e.getPosition())) {
    micDragging = true;
    micXAtPress = micPanel->getBounds().getX();
  }
}

void SectionCabi::mouseDrag(const juce::MouseEvent& event) {
  const juce::MouseEvent e = event.getEventRelativeTo(this);
  if (inactive != 0 || !e.mods.isLeftButtonDown()) return;
  if (dragging) {
    if (dragComponent) setCursor(dragComponent->getCursorKind());
  } else if (micDragging && micPanel) {
    // Works from the mic's position at press time plus the drag offset, so a mic grabbed
    // off-centre does not jump; for example, 100 + 15 gives 115.
    const int x = micXAtPress + e.getDistanceFromDragStartX();
    if (x != micPanel->getBounds().getX()) {
      moveMicTo(x);
      dirty = true;
      repaint();
    }
  } else if ((micPanel || cabPanel) && e.mouseWasDraggedSinceMouseDown() && viewImage.isValid()) {
    startCabinetDrag(e);
  }
}

void SectionCabi::startCabinetDrag(const juce::MouseEvent& e) {
  auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
  const juce::Image image = makeSectionDragImage(viewImage);
  // With no drag container or drag image the drag is abandoned and dragging stays false.
  if (!container || !image.isValid()) return;
  // The drag component is made once and reused for later drags.
  if (!dragComponent) {
    dragComponent = std::make_unique<DnDCompCabContent>(*this);
    dragComponent->setSourceComponent(this);
  }
  dragging = true;
  const juce::Point<int> pointer = e.getScreenPosition();
  startQovDrag(*container, QovDragDescription::fromCab, *dragComponent, image,
               {pointer.x - e.x, pointer.y - e.y, image.getWidth(), image.getHeight()}, pointer);
  controller.sendInstContMes(new InstContMesDragStart());
  dragComponent->setCursorKind(0);
}

void SectionCabi::endCabinetDrag() {
  controller.sendInstContMes(new InstContMesDragEnd());
  setCursor(0);
  dragging = false;
}

void SectionCabi::mouseUp(const juce::MouseEvent&) {
  micDragging = false;
  if (dragging) endCabinetDrag();
}

void SectionCabi::mouseDoubleClick(const juce::MouseEvent& event) {
  // Only a right double-click removes the parts.
  if (event.mods.isRightButtonDown()) removeCabinet();
}

void SectionCabi::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) {
  if (inactive == 0 && micPanel && wheel.deltaY != 0.0f) {
    const int distance = getDistance();
    // Wheel down moves the mic farther and wheel up closer; a repaint happens only if the distance
    // really changed. The base handler still gets the event.
    setDistance(wheel.deltaY < 0.0f ? distance + 1 : distance - 1);
    if (getDistance() != distance) {
      dirty = true;
      repaint();
    }
  }
  QOVComponent::mouseWheelMove(event, wheel);
}

void SectionCabi::assignAt(AssignerDropComponent& assignment, juce::Point<int> at) {
  // Only a mic whose item is a TypeLib takes assignments. The upper half targets distance and the
  // lower half place; with height 200, y 99 gives distance and y 100 gives place.
  if (!micPanel || !dynamic_cast<TypeLib*>(&micPanel->getItem())) return;
  const int param = at.y < getHeight() / 2 ? kDistanceParam : TypeUIMic::kPlaceParam;
  assignment.assignTo(&micPanel->getItem(), param, false);
}
