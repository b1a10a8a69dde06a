/*
 * Edits one controller target slot. setAssignInfo records whether the slot is assigned and whether
 * its range may be edited, which needs an assignment that is not a tap. Hovering the second cell
 * swaps the parameter text for the range track, and dragging a handle there sends each new
 * position to the section, which returns the step to show. In the third cell a press clears an
 * assigned slot, and a drag on an unassigned one drags an AssignerDropComponent onto a control.
 * Each edit is refused while the controller reports the stored patch current.
 */
#include "plugin/editor/QovJuce_UICtrl_Param.h"

#include <algorithm>

#include "plugin/core/controller/EditorControllerLink.h"
#include "plugin/editor/DragCursor.h"
#include "plugin/editor/QovDragDescriptions.h"

QovJuce_UICtrl_Param::QovJuce_UICtrl_Param(Assigner_ParamListener& section_, Assigner_UIListener& list_)
    : section(section_), list(list_) {}

QovJuce_UICtrl_Param::~QovJuce_UICtrl_Param() = default;

void QovJuce_UICtrl_Param::setAssignInfo(const AssignInfo& next) {
  info = next;
  assigned = info.kind != AssignInfo::kNone;
  rangeEditable = assigned && !info.tap;
}

bool QovJuce_UICtrl_Param::storedPatchCurrent() {
  // The controller answers 1 when the stored patch is current; any other value counts as not
  // current.
  return section.getController().dispatchCommand(InstCommand::isStoredPatchCurrent, 0, 0, 0, nullptr) == 1;
}

void QovJuce_UICtrl_Param::paint(juce::Graphics& g) {
  const int h = getHeight();
  paintFrame(g);
  g.setFont(rowFont());
  g.setColour(blue());
  juce::String target = "NO ASSIGN";
  if (assigned) section.getTargetName(info.chainPos, info.kind, target);
  g.drawSingleLineText(target, 2, h - 6);

  if (hovering && rangeEditable) {
    paintRange(g);
  } else {
    g.drawSingleLineText(parameterText(), kSecondCell + 2, h - 6);
  }
  if (assigned)
    g.drawImageAt(list.clearMarkImage(), kClearX, 0);
  else
    g.drawImageAt(list.assignHandleImage(), kThirdCell, 0);
}

juce::String QovJuce_UICtrl_Param::parameterText() const {
  if (!assigned) return "NO ASSIGN";
  if (info.kind == AssignInfo::kEffectTap) return "TAP";
  return shortened(info.names[0], 13, 12);
}

void QovJuce_UICtrl_Param::paintRange(juce::Graphics& g) {
  const int h = getHeight();
  g.drawImageAt(list.rangeTrackImage(), kTrackX, kHandleY);
  g.drawImageAt(list.minHandleImage(), kTrackX + info.minPos, kHandleY);
  g.drawImageAt(list.maxHandleImage(), kTrackX + info.maxPos, kHandleY);
  juce::String low, high;
  section.getStepText(info.chainPos, info.kind, info.param, info.minStep, low);
  section.getStepText(info.chainPos, info.kind, info.param, info.maxStep, high);
  g.setFont(juce::Font("Arial", 10.0f, juce::Font::plain));
  g.setColour(blue());
  g.drawText(low, kSecondCell, 0, 42, h / 2, juce::Justification::centred, false);
  g.drawText(high, kSecondCell + 43, 0, 42, h / 2, juce::Justification::centred, false);
}

void QovJuce_UICtrl_Param::mouseMove(const juce::MouseEvent& event) {
  const bool over = inRangeCell(event.x);
  if (over == hovering) return;
  hovering = over;
  repaint();
}

void QovJuce_UICtrl_Param::mouseDown(const juce::MouseEvent& event) {
  const juce::Point<int> at = event.getPosition();
  if (inRangeCell(at.x)) {
    if (!hovering || !rangeEditable || storedPatchCurrent()) return;
    const auto handleBox = [](int pos) { return juce::Rectangle<int>(kTrackX + pos, kHandleY, 9, 20); };
    // Each handle's hit box is 9 by 20 pixels from its track position; the min handle is tested
    // first, so where the two overlap the min handle moves.
    if (handleBox(info.minPos).contains(at))
      draggingMin = true;
    else if (handleBox(info.maxPos).contains(at))
      draggingMax = true;
    // A dragOrigin of 0 matches the zero drag distance at the press, so moveHandle applies only
    // the change since its last call.
    dragOrigin = 0;
  } else if (inAssignCell(at.x)) {
    if (!assigned || storedPatchCurrent()) return;
    section.clearTarget(info.controllerIndex, info.slot, list.getMachine());
    // justCleared keeps this same press from going on to start an assign drag in mouseDrag, now
    // that assigned is false.
    assigned = hovering = rangeEditable = false;
    justCleared = true;
    repaint();
  }
}

void QovJuce_UICtrl_Param::moveHandle(int distance) {
  int& pos = draggingMin ? info.minPos : info.maxPos;
  // The drag distance counts from the press, so only the part beyond dragOrigin moves the handle.
  // For example, minPos 10 with distances 4 then 7 gives 14 then 17, kept within 0..kPositions.
  pos = std::clamp(pos + distance - dragOrigin, 0, AssignInfo::kPositions);
  dragOrigin = distance;
  repaint();
  if (draggingMin)
    info.minStep = section.setMinPos(info.controllerIndex, info.slot, pos, list.getMachine());
  else
    info.maxStep = section.setMaxPos(info.controllerIndex, info.slot, pos, list.getMachine());
}

void QovJuce_UICtrl_Param::mouseDrag(const juce::MouseEvent& event) {
  list.beginRowDrag();
  if (draggingMin || draggingMax) {
    if (inRangeCell(event.x) && !storedPatchCurrent()) moveHandle(event.getDistanceFromDragStartX());
    return;
  }
  if (dragStarted) {
    // Once the drag has started, the cursor follows the kind the drop target writes into the drop
    // component.
    if (dropComponent) setDragCursor(*this, dropComponent->getCursorKind(), cursorSet);
    return;
  }
  if (inAssignCell(event.x) && !assigned && !justCleared && !storedPatchCurrent()) startAssignDrag(event);
}

void QovJuce_UICtrl_Param::startAssignDrag(const juce::MouseEvent& event) {
  auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
  if (!container) return;
  // A drop component left from an earlier drag is detached first; assigning the new one then
  // deletes it.
  if (dropComponent) removeChildComponent(dropComponent.get());
  dropComponent = std::make_unique<AssignerDropComponent>(this, info.controllerIndex, info.slot,
                                                          &section.getController(), list.getMachine());
  // The copy lets the alphas drop to 75 percent without changing the list's shared handle image.
  juce::Image image = list.assignHandleImage().createCopy().convertedToFormat(juce::Image::ARGB);
  image.multiplyAllAlphas(0.75f);
  addChildComponent(*dropComponent);
  dropComponent->setBounds(kThirdCell, 0, image.getWidth(), image.getHeight());
  dropComponent->setCursorKind(5);
  dragStarted = true;
  // The image keeps the handle's place under the pointer.
  const juce::Point<int> offset = juce::Point<int>(kThirdCell, 0) - event.getPosition();
  container->startDragging(QovDragDescription::fromAssigner, dropComponent.get(), juce::ScaledImage(image), false,
                           &offset);
}

void QovJuce_UICtrl_Param::mouseUp(const juce::MouseEvent&) {
  draggingMin = draggingMax = false;
  list.endRowDrag();
  justCleared = dragStarted = false;
  setDragCursor(*this, 0, cursorSet);
}

void QovJuce_UICtrl_Param::mouseExit(const juce::MouseEvent&) {
  if (hovering) {
    hovering = false;
    draggingMin = draggingMax = false;
    repaint();
  }
  setDragCursor(*this, 0, cursorSet);
}
