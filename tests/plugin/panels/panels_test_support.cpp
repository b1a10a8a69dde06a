/*
 * Shared panel test helpers. Gestures are built at panel coordinates and passed straight to a
 * control's mouse handlers, and a description yields a standalone 20 × 20 control at (10, 10).
 * InstalledPanels points the install path at the test folder, registers the type resources,
 * creates the FlyWeight singleton, opens a loader scope on the resources folder and installs the
 * panel factory. Its destructor clears these again, starting with the scope. DescribedPanels only
 * sets fake resources and installs the factory.
 */
#include "tests/plugin/panels/panels_test_support.h"

#include <cstdlib>

#include "plugin/core/foundation/FlyWeight.h"
#include "plugin/core/foundation/YInstallFolders.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/panels/CtrlFactory.h"
#include "plugin/core/panels/TypeUIFactory.h"
#include "tests/support/synthetic_mouse.h"

namespace paneltest {

juce::MouseEvent mouseAt(int x, int y, juce::ModifierKeys mods) {
  // Integer panel coordinates become a float point, which is passed as both points of the event.
  const juce::Point<float> at(static_cast<float>(x), static_cast<float>(y));
  return yelt::test::mouseEventAt(at, mods, at);
}

void down(CtrlBase& control, int x, int y, juce::ModifierKeys mods) { control.mouseDown(mouseAt(x, y, mods)); }
void drag(CtrlBase& control, int x, int y, juce::ModifierKeys mods) { control.mouseDrag(mouseAt(x, y, mods)); }
void up(CtrlBase& control, int x, int y, juce::ModifierKeys mods) { control.mouseUp(mouseAt(x, y, mods)); }
void click(CtrlBase& control, int x, int y, juce::ModifierKeys mods) {
  // Press and release at the same point, with no drag in between.
  down(control, x, y, mods);
  up(control, x, y, mods);
}
juce::Point<int> centreOf(const CtrlBase& control) { return control.getBounds().getCentre(); }

ControlDescription described(const std::string& type, int steps, int value) {
  ControlDescription s;
  s.type = type;
  s.imageName = "None";
  s.imageFolder = "NoType";
  s.x = 10;
  s.y = 10;
  s.width = 20;
  s.height = 20;
  s.steps = steps;
  s.currentStep = value;
  return s;
}

std::unique_ptr<CtrlBase> build(const ControlDescription& s, ListenerCtrlBase* listener) {
  std::unique_ptr<CtrlBase> control(CtrlFactory::create(s));
  // If CtrlFactory::create returns null, the null is returned without a listener being set.
  if (control) control->setListener(listener);
  return control;
}

InstalledPanels::InstalledPanels() {
  installPath.value = yelt::test::testInstallFolder().getFullPathName();
  YPlatformServices::setInstallPathSource(&installPath);
  setProcessTypeResources(&resources);
  YLazySingleton<FlyWeight>::getInstance();
  // Opened only after the install path and resources are set, since it is given
  // getResourcesFolder's path.
  scope = std::make_unique<graphtest::LoaderScope>(getResourcesFolder().toStdString());
  TypeUIFactory::install();
}

InstalledPanels::~InstalledPanels() {
  // The loader scope goes first, while the resources and the singleton are still in place.
  scope.reset();
  setProcessTypeResources(nullptr);
  YLazySingleton<FlyWeight>::deleteInstance();
  YPlatformServices::setInstallPathSource(nullptr);
}

DescribedPanels::DescribedPanels() {
  setProcessTypeResources(&descriptions);
  TypeUIFactory::install();
}

DescribedPanels::~DescribedPanels() { setProcessTypeResources(nullptr); }

}  // namespace paneltest
