// The controller list of a unit: per controller a header row and its five
// target slots, one controller a page. It hands its rows the shared
// pictures and its unit, and stops the wheel while a row drags.
// Message thread only.
#pragma once

#include <vector>

#include "plugin/editor/Assigner_ParamListener.h"
#include "plugin/editor/Assigner_UIListener.h"
#include "plugin/editor/QovJuce_AssignUI.h"
#include "plugin/editor/QovJuce_MachineLists.h"

class QovJuce_AssignUIParam : public QovJuce_AssignUI, public QovJuce_MachineParamList, public Assigner_UIListener {
public:
  static constexpr int kRowsPerPage = 6;
  static constexpr int kRowHeight = 21;

  QovJuce_AssignUIParam(Assigner_ParamListener& section, int controllers, int unit);

  bool isWheelEnabled() const override { return !rowDrag; }
  int firstVisibleRow() const override { return getPage() * kRowsPerPage; }

  juce::Component& listComponent() override { return *this; }
  // The assigner's list for the unit: row i takes entry i when the lengths
  // match, else every row is emptied.
  void fillAssignInfos(const std::vector<AssignInfo>& infos) override;
  void setRowInfo(int row, const AssignInfo& info) override;

  const juce::Image& assignHandleImage() override { return loaded(assignHandle, "assign_handle.png"); }
  const juce::Image& clearMarkImage() override { return loaded(clearMark, "assign_clear.png"); }
  const juce::Image& rangeTrackImage() override { return loaded(rangeTrack, "assign_range.png"); }
  const juce::Image& minHandleImage() override { return loaded(minHandle, "assign_min.png"); }
  const juce::Image& maxHandleImage() override { return loaded(maxHandle, "assign_max.png"); }
  int getMachine() override { return unit; }
  void beginRowDrag() override { rowDrag = true; }
  void endRowDrag() override { rowDrag = false; }

private:
  static const juce::Image& loaded(juce::Image& image, const char* name);

  const int unit;
  bool rowDrag = false;
  juce::Image assignHandle, clearMark, rangeTrack, minHandle, maxHandle;
};
