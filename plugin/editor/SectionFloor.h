// The editor's effect floor: the patch's chain as a row of panels joined by
// cables on a large floor, of which the section shows a movable,
// magnifiable view drawn by its FloorThread. Dragging empty floor pans,
// the wheel and PLUS / MINUS magnify, a double-click or LEFT / RIGHT
// select an effect, knobs and switches work in place, effects are dragged
// to move them or to the trash can, wires are pulled from jacks (also from
// the two jack bars that slide in at the edges), catalog items and
// controller assignments are dropped on it. While the stored patch is
// shown (inactive) it only pans, magnifies and selects.
//
// Threads: the message thread; the drawing thread is its FloorThread's.
#pragma once

#include <memory>

#include "plugin/core/controller/InstCommandRecords.h"
#include "plugin/editor/DnDSectionContent.h"
#include "plugin/editor/FloorThread.h"
#include "plugin/editor/IOBar.h"
#include "plugin/editor/QOVComponent.h"
#include "plugin/editor/TrashCan.h"
#include "plugin/editor/YDrawableButton.h"

class SectionFloor : public QOVComponent,
                     public juce::Timer,
                     public IOBarListener,
                     public juce::Button::Listener,
                     public YDrawableButtonListener,
                     public juce::DragAndDropTarget,
                     public DnDFloorOwner {
public:
  static constexpr int kSlideStep = 7;
  static constexpr int kSlideMs = 20;
  static constexpr int kScrollZone = 64;

  explicit SectionFloor(EditorControllerLink& controller);
  ~SectionFloor() override;

  void setInactive(int flag) override;
  // After the stored-patch state was set: a full re-layout.
  void refreshFromController();
  // Message 12: the panels' controls from their items, then their redraw.
  void floorValuesChanged();
  void refreshTooltip();
  // Messages 17 and 18.
  void showTrashCan();
  void hideTrashCan();

  void paint(juce::Graphics& g) override;
  void resized() override;
  void mouseMove(const juce::MouseEvent& e) override;
  void mouseEnter(const juce::MouseEvent& e) override;
  void mouseExit(const juce::MouseEvent& e) override;
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDrag(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;
  void mouseDoubleClick(const juce::MouseEvent& e) override;
  void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

  void buttonClicked(juce::Button* button) override;
  void buttonMouseExit(YDrawableButton* button, const juce::MouseEvent& e) override;

  void barMouseExit(IOBar* bar, const juce::MouseEvent& e) override;
  void barMouseDown(IOBar* bar, const juce::MouseEvent& e) override;
  void barMouseDrag(IOBar* bar, const juce::MouseEvent& e) override;
  void barMouseUp(IOBar* bar, const juce::MouseEvent& e) override;
  void barMouseMove(IOBar* bar, const juce::MouseEvent& e) override;
  void barItemDropped(IOBar* bar, const juce::String& description, juce::Component* source, juce::Point<int> point) override;

  bool isInterestedInDragSource(const SourceDetails& details) override;
  void itemDragEnter(const SourceDetails& details) override;
  void itemDragMove(const SourceDetails& details) override;
  void itemDragExit(const SourceDetails& details) override;
  void itemDropped(const SourceDetails& details) override;
  bool shouldDrawDragImageWhenOver() override { return true; }

  void removeHitPanel() override;
  void disconnectHitJack() override;

  // What a point of the section hits; sets the cursor when asked.
  void hitTestFloor(juce::Point<int> point, FloorHit& hit, bool setCursor, juce::Point<int> screen = {});

  FloorThread& getFloorThread() { return *floorThread; }
  IOBar& getInputBar() { return inputBar; }
  IOBar& getOutputBar() { return outputBar; }
  TrashCan& getTrashCan() { return trashCan; }
  YDrawableButton& getLeft() { return left; }
  YDrawableButton& getRight() { return right; }
  YDrawableButton& getPlus() { return plus; }
  YDrawableButton& getMinus() { return minus; }
  const FloorHit& getCurrentHit() const { return currentHit; }
  bool isDragging() const { return dragging; }
  int getSlideOffset() const { return slideOffset; }
  bool areBarsShown() const { return barsShown; }
  bool isSliding() const { return isTimerRunning(); }

  // The bars' slide, every 20 ms while they move.
  void timerCallback() override;

private:
  void hideBars();
  void bringBarsIn();
  void handleExit(const juce::MouseEvent& e);
  void setButtonsShown(bool shown);
  void autoScroll(const juce::MouseEvent& e);
  void startEffectDrag(const juce::MouseEvent& e);
  void startWireDrag(const juce::MouseEvent& e);
  void dropWireEnd();
  void selectAndCentre(int index);
  // Hands a mouse event to a control in floor-image coordinates, under the
  // panel lock; then asks for its panel's redraw.
  enum class ControlEvent { down, drag, up };
  void toControl(CtrlBase* control, TypeUI* panel, const juce::MouseEvent& e, ControlEvent kind);
  bool toolTipTextOf(TypeUI* panel, CtrlBase* control, juce::String& text);
  void hideTip();
  void setCursor(int kind);
  FloorHit barHit(const IOBar* bar) const;
  WireEnds wireTo(const FloorHit& destination) const;
  bool inEdgeZones(juce::Point<int> point) const;
  int command(int number, int a = 0, int b = 0, void* data = nullptr);
  void postMessage(int id);

  bool cursorSet = false;
  IOBar inputBar, outputBar;
  YDrawableButton left, right, plus, minus;
  TrashCan trashCan;
  bool barsShown = false;
  int slideOffset = 0;
  CtrlBase* lastHoveredControl = nullptr;
  bool tooltipShown = false;
  bool dragging = false;
  juce::Rectangle<int> viewAtPress;
  FloorHit currentHit;
  // The control an active press captured, until its release or the exit.
  CtrlBase* capturedControl = nullptr;
  std::unique_ptr<Qov_DragAndDropComponent> dragComponent;
  std::optional<juce::MouseEvent> lastEvent;
  // Last: made after everything it reads, stopped first.
  std::unique_ptr<FloorThread> floorThread;
};
