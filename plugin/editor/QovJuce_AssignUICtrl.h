// The rows of the assigner's lists: a controller's header, a target slot
// and a foot switch's global function. Every row draws the same blue frame
// with its three cells (up to x 112, up to 197, the rest) and keeps where the
// list shows it (its visible index, -1 while hidden). Rows hold only what
// the last fill gave them. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/core/assigner/GlobalSettingInfo.h"
#include "plugin/core/patch/AssignInfo.h"

class QovJuce_AssignUICtrl : public juce::Component {
public:
  static constexpr int kWidth = 233;
  static constexpr int kSecondCell = 112;
  static constexpr int kThirdCell = 197;

  virtual void setGlobalInfo(const GlobalSettingInfo&) {}
  virtual void setAssignInfo(const AssignInfo&) {}
  virtual void clearRow(bool /*notify*/) {}

  int getVisibleIndex() const { return visibleIndex; }
  void setVisibleIndex(int index) { visibleIndex = index; }

  static juce::Colour blue() { return juce::Colour::fromRGB(0, 155, 255); }
  static juce::Font rowFont();
  // The text whole up to `longest` characters, else its first `kept` and
  // "...".
  static juce::String shortened(const juce::String& text, int longest, int kept);

protected:
  void paintFrame(juce::Graphics& g) const;

private:
  int visibleIndex = -1;
};

class QovJuce_UICtrl_Header : public QovJuce_AssignUICtrl {
public:
  void setAssignInfo(const AssignInfo& info) override { controllerName = info.controllerName; }
  const juce::String& getControllerName() const { return controllerName; }
  void paint(juce::Graphics& g) override;

private:
  juce::String controllerName;
};
