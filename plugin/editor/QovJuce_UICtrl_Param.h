// One target slot of a controller: the target's name, the parameter's name
// or, while hovered, its range with two handles (positions 0..52), and the
// assign handle to drag onto an effect control or the clear mark. Edits go
// to the assigner section; none while the stored patch is current.
// Message thread only.
#pragma once

#include <memory>

#include "plugin/editor/AssignerDropComponent.h"
#include "plugin/editor/Assigner_ParamListener.h"
#include "plugin/editor/Assigner_UIListener.h"
#include "plugin/editor/QovJuce_AssignUICtrl.h"

class QovJuce_UICtrl_Param : public QovJuce_AssignUICtrl {
public:
  static constexpr int kTrackX = 122;
  static constexpr int kHandleY = 5;
  static constexpr int kClearX = 206;

  QovJuce_UICtrl_Param(Assigner_ParamListener& section, Assigner_UIListener& list);
  ~QovJuce_UICtrl_Param() override;

  void setAssignInfo(const AssignInfo& info) override;

  bool isAssigned() const { return assigned; }
  bool isRangeEditable() const { return rangeEditable; }
  bool isHovering() const { return hovering; }
  int getMinPos() const { return info.minPos; }
  int getMaxPos() const { return info.maxPos; }
  const AssignInfo& getInfo() const { return info; }
  // What the parameter cell shows when not editing the range.
  juce::String parameterText() const;
  AssignerDropComponent* getDropComponent() const { return dropComponent.get(); }

  void paint(juce::Graphics& g) override;
  void mouseMove(const juce::MouseEvent& event) override;
  void mouseDown(const juce::MouseEvent& event) override;
  void mouseDrag(const juce::MouseEvent& event) override;
  void mouseUp(const juce::MouseEvent& event) override;
  void mouseExit(const juce::MouseEvent& event) override;

private:
  bool storedPatchCurrent();
  bool inRangeCell(int x) const { return x > kSecondCell && x < kThirdCell; }
  bool inAssignCell(int x) const { return x > kThirdCell && x < getWidth(); }
  void moveHandle(int distance);
  void startAssignDrag(const juce::MouseEvent& event);
  void paintRange(juce::Graphics& g);

  Assigner_ParamListener& section;
  Assigner_UIListener& list;
  AssignInfo info;
  bool assigned = false;
  bool rangeEditable = false;
  bool hovering = false;
  bool draggingMin = false;
  bool draggingMax = false;
  int dragOrigin = 0;
  bool dragStarted = false;
  bool justCleared = false;
  bool cursorSet = false;
  std::unique_ptr<AssignerDropComponent> dropComponent;
};
