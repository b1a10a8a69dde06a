// A module's user-interface notifications arrive on whatever thread set the
// parameter, while the message thread builds and draws the item's panel.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "tests/plugin/juce_environment.h"
#include "tests/plugin/panels/panels_test_support.h"

namespace {

using paneltest::InstalledPanels;

TEST_F(InstalledPanels, NotificationsOnAnotherThreadMeetAPanelBeingBuiltAndDrawn) {
  for (int round = 0; round < 5; ++round) {
    TypeLib item("TestAllParams", &controller, true, true);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
      // Parameter 10 of the all-kinds module notifies a refresh.
      for (int step = 0; !stop; step = (step + 1) % 300) item.setParamStep(10, step, false);
    });
    auto* panel = static_cast<TypeUI*>(item.createTypeUI());
    juce::Image canvas(juce::Image::ARGB, 400, 300, true);
    for (int i = 0; i < 20; ++i) {
      juce::Graphics g(canvas);
      panel->drawAll(g);
      panel->getControl(16)->setValue(i);
      panel->redrawChangedControls(g);
    }
    stop = true;
    audio.join();
    EXPECT_FALSE(controller.uiUpdates.empty());
    controller.uiUpdates.clear();
  }
}

}  // namespace
