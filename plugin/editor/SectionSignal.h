// The signal bar at the top of every layout (the whole of the minimal one):
// program number and patch name, the two buttons that switch layouts, the
// pickup and input-source selectors, the input and output level meters, the
// CPU meter, the logo, and the patch-level and master-level knobs. The knobs
// are panel controls that the bar draws and drives from its own mouse
// handlers; while the pointer rests on one, or drags it, the shared tooltip
// shows its value. While the stored patch is current (inactive) the
// patch-level knob and the pickup selector refuse edits; the master level
// and the input source still work.
//
// Message thread only. The layout buttons' message is handled before the
// click handler goes on, so the bar may find itself in another layout.
#pragma once

#include <array>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/core/panels/ListenerCtrlBase.h"
#include "plugin/editor/QOVComponent.h"

class CPUMeter;
class Knob;
class Logo;
class LvMeter;

class SectionSignal : public QOVComponent, public juce::Button::Listener, public ListenerCtrlBase {
public:
  enum LayoutState : int { full = 0, narrow = 1, minimal = 2 };
  static constexpr int kInputSourceGroup = 25000;

  explicit SectionSignal(EditorControllerLink& controller);
  ~SectionSignal() override;

  // Once after construction: name, pickup, input source and both levels.
  void loadFromController();
  // After a patch change: name, pickup and patch level.
  void updatePatchDisplay();
  void showPickup(int value);
  void showInputSource(int source);

  void buttonClicked(juce::Button* button) override;
  void paint(juce::Graphics& g) override;
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDrag(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;
  void mouseMove(const juce::MouseEvent& e) override;
  void mouseExit(const juce::MouseEvent& e) override;

  // The knobs report to the bar, which drives them itself.
  void valueChanged(CtrlBase*) override {}
  void pressed(CtrlBase*) override {}

  int getLayoutState() const { return layoutState; }
  int getNextPickup() const { return nextPickup; }
  Knob* getPatchLevelKnob() const { return patchLevelKnob.get(); }
  Knob* getMasterLevelKnob() const { return masterLevelKnob.get(); }

private:
  enum Dragging : int { none = 0, patchLevel = 1, masterLevel = 2 };
  // One of the two knobs with the commands that set it and read its text.
  struct KnobRoad {
    Knob* knob;
    int setCommand;
    int textCommand;
    bool marksEdited;
    bool* tipShown;
  };

  KnobRoad road(Dragging which);
  bool isOver(const Knob* knob, const juce::MouseEvent& e) const;
  void sendLevel(const KnobRoad& knob);
  void showTipText(const KnobRoad& knob);
  void hideTip();
  void switchLayout(int layout);
  void setKnobCursor(int kind);
  void setPatchName(const juce::String& name);

  bool cursorSet = false;
  juce::Label patchName;
  std::unique_ptr<juce::DrawableButton> foldButtonV, foldButtonS;
  std::unique_ptr<juce::DrawableButton> inputSourceL, inputSourceR, inputSourceStereo;
  std::unique_ptr<juce::DrawableButton> puSel;
  int nextPickup = 1;
  std::array<juce::Image, 3> pickupImages;
  std::unique_ptr<CPUMeter> cpuMeter;
  std::unique_ptr<LvMeter> inputMeter, outputMeter;
  int dragging = none;
  std::unique_ptr<Knob> patchLevelKnob;
  bool patchTipShown = false;
  std::unique_ptr<Knob> masterLevelKnob;
  bool masterTipShown = false;
  std::unique_ptr<Logo> logo;
  int layoutState = full;
};
