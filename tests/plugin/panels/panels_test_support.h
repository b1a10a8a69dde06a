// Shared pieces of the panel suites: synthetic mouse gestures, a listener
// that records what controls report, controls built from a description
// without an item, and the installed test types with the panels library in
// place (the way the plug-in finds archives, modules and images).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/core/graph/ControlDescription.h"
#include "plugin/core/graph/PluginTypeResources.h"
#include "plugin/core/graph/TypeLib.h"
#include "plugin/core/panels/TypeUI.h"
#include "plugin/core/panels/CtrlBase.h"
#include "plugin/core/panels/ListenerCtrlBase.h"
#include "tests/plugin/graph/graph_test_support.h"
#include "tests/plugin/plugin_fixture.h"
#include "tests/support/pixel_probes.h"

namespace paneltest {

inline const juce::ModifierKeys kLeft{juce::ModifierKeys::leftButtonModifier};
inline const juce::ModifierKeys kShiftLeft{juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier};
inline const juce::ModifierKeys kCtrlLeft{juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier};
inline const juce::ModifierKeys kRight{juce::ModifierKeys::rightButtonModifier};

// Mouse events at panel coordinates, as a section hands them on.
juce::MouseEvent mouseAt(int x, int y, juce::ModifierKeys mods = kLeft);
void down(CtrlBase& control, int x, int y, juce::ModifierKeys mods = kLeft);
void drag(CtrlBase& control, int x, int y, juce::ModifierKeys mods = kLeft);
void up(CtrlBase& control, int x, int y, juce::ModifierKeys mods = kLeft);
// Press and release at one point.
void click(CtrlBase& control, int x, int y, juce::ModifierKeys mods = kLeft);
// The centre of a control.
juce::Point<int> centreOf(const CtrlBase& control);

struct RecordingListener : ListenerCtrlBase {
  std::vector<int> values;  // the control's value at each valueChanged
  int presses = 0;
  std::vector<double> seconds;
  juce::Rectangle<int> origin;
  void valueChanged(CtrlBase* control) override { values.push_back(control->getValue()); }
  void pressed(CtrlBase*) override { ++presses; }
  void setRealValue(CtrlBase*, double s) override { seconds.push_back(s); }
  void getOrigin(juce::Rectangle<int>& o) override { o = origin; }
};

// A control of a type, at (10, 10) 20 x 20, with steps and a value.
ControlDescription described(const std::string& type, int steps, int value = 0);
std::unique_ptr<CtrlBase> build(const ControlDescription& described, ListenerCtrlBase* listener = nullptr);

// The test install folder as the recorded install path, its archives and
// built modules, the image cache and the panels library installed.
class InstalledPanels : public yelt::test::MachineTest {
protected:
  InstalledPanels();
  ~InstalledPanels() override;

  yelt::test::FakeInstallPath installPath;
  PluginTypeResources resources;
  std::unique_ptr<graphtest::LoaderScope> scope;
  graphtest::FakeController controller;
};

// A description through fake resources, over every built module.
class DescribedPanels : public graphtest::GraphTest {
protected:
  DescribedPanels();
  ~DescribedPanels() override;
  graphtest::FakeTypeResources descriptions;
  graphtest::FakeController controller;
};

using yelt::test::largestDifference;
using yelt::test::pixel;

}  // namespace paneltest
