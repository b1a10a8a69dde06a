// The amplifier section (554 x 208): the current patch's amplifier panel
// centred on black, its knobs and switches usable in place with value
// tooltips, or the empty-amplifier picture when the patch has none. The
// panel is drawn by the section's drawing thread into an off-screen image
// that paint copies. It accepts catalog amplifiers and assignment drags and
// drags the amplifier itself (to the trash can).
//
// Threads: the message thread, except drawRequest and requestDrawn (the
// drawing thread). The render lock guards the off-screen image, the greyed
// flag and the panel: the panel is exchanged, moved, refreshed and given
// mouse input under it, so the thread never draws a released panel or one
// a gesture is changing. The lock is recursive, since a gesture's command
// may come back to the section on the same thread.
#pragma once

#include <atomic>
#include <memory>

#include "plugin/editor/AmpThread.h"
#include "plugin/editor/DnDSectionContent.h"
#include "plugin/editor/QOVComponent.h"
#include "plugin/editor/SectionDropRows.h"

class AssignerDropComponent;
class CtrlBase;
class TypeUI;

class SectionAmp : public QOVComponent,
                   public juce::SettableTooltipClient,
                   public SectionContentTarget,
                   public DnDContentOwner,
                   private AmpDrawing {
public:
  static constexpr int kCursorPointingHand = 4;
  static constexpr const char* kEmptyAmpPicture = "amp_empty.jpg";

  explicit SectionAmp(EditorControllerLink& controller);
  ~SectionAmp() override;

  void setInactive(int flag) override;

  // Command 7 with the amplifier's part: the panel to show, centred.
  void refreshFromController();
  // Message 12: the panel's controls from the stored values, then redrawn.
  void paramsChanged();
  void refreshTooltip();
  // Command 8 with the amplifier's part; nothing while inactive.
  void removeAmp();
  void removeDraggedContent() override { removeAmp(); }
  void requestRedraw(int type) { ampThread->requestRedraw(type); }

  TypeUI* getAmpPanel() const { return ampPanel; }
  // A copy of the off-screen picture as last drawn, and whether it was
  // drawn inactive.
  juce::Image getAmpImage() const;
  bool isGreyed() const;
  bool isDragging() const { return dragging; }
  Qov_DragAndDropComponent* getDragComponent() const { return dragComponent.get(); }

  void paint(juce::Graphics& g) override;
  void resized() override;
  void mouseMove(const juce::MouseEvent& event) override;
  void mouseDown(const juce::MouseEvent& event) override;
  void mouseDrag(const juce::MouseEvent& event) override;
  void mouseUp(const juce::MouseEvent& event) override;
  void mouseExit(const juce::MouseEvent& event) override;
  void mouseDoubleClick(const juce::MouseEvent& event) override;

private:
  bool canAssignAt(juce::Point<int> at) override { return assignableControlAt(at) != nullptr; }
  void assignAt(AssignerDropComponent& assignment, juce::Point<int> at) override;
  void drawRequest(int type) override;
  void requestDrawn() override;
  void setCursor(int kind);
  void centrePanel();
  CtrlBase* controlAt(juce::Point<int> at) const;
  // The control under the point on a panel whose item is an effect stage.
  CtrlBase* assignableControlAt(juce::Point<int> at) const;
  void showTooltipAt(const juce::MouseEvent& event);
  void hideTooltip();
  void startAmpDrag(const juce::MouseEvent& event);
  void endAmpDrag();

  bool cursorSet = false;
  juce::Image emptyAmpImage;
  juce::Image ampImage;
  bool greyed = false;
  juce::Image paintCache;
  TypeUI* ampPanel = nullptr;
  bool tooltipShown = false;
  bool controlDragEnabled = false;
  bool dragging = false;
  CtrlBase* capturedControl = nullptr;
  CtrlBase* lastHoveredControl = nullptr;
  std::unique_ptr<DnDCompAmpContent> dragComponent;
  // The inactive flag as the drawing thread reads it.
  std::atomic<int> inactiveForThread{0};
  mutable juce::CriticalSection renderLock;
  // Last: made when everything it draws with exists, stopped first.
  std::unique_ptr<AmpThread> ampThread;
};
