// An idle editor in a real window (no audio: the controller has no new
// readings): the meters' timers are the only ones that ask the controller
// anything, and what is repainted lies on the meters: the CPU meter at most
// once a second, when the machine's load moved its bar or figure; the level
// meters and the VU needle, whose readings do not change, not at all.
#include <gtest/gtest.h>

#include <set>

#include "plugin/core/controller/InstCommandDispatcher.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/editor_instance.h"
#include "tests/support/window_driver.h"
#include "tests/support/x_display.h"

namespace {

namespace driver = yelt::test::window_driver;
using yelt::test::runMessagesFor;
using yelt::test::runMessagesUntil;

// The meters in the full layout's coordinates: input and output level
// meters and the CPU meter of the signal bar (at 345, 0), the VU section's
// needle meter (at 778, 253).
const juce::Rectangle<int> kInputMeter(345 + 205, 28, 70, 10), kOutputMeter(345 + 322, 28, 70, 10),
    kCpuMeter(345 + 466, 12, 39, 33), kVuMeter(778, 253, 144, 153);

// The editor's window: it records, for every paint, which meters the
// repainted region touches and whether it reaches anything else.
class PaintRecorder : public juce::Component {
public:
  struct Paint {
    bool levelMeters = false, cpuMeter = false, vuMeter = false, elsewhere = false;
  };

  explicit PaintRecorder(juce::Component& editor) {
    addAndMakeVisible(editor);
    setSize(editor.getWidth(), editor.getHeight());
  }

  void paintOverChildren(juce::Graphics& g) override {
    Paint paint;
    paint.levelMeters = g.clipRegionIntersects(kInputMeter) || g.clipRegionIntersects(kOutputMeter);
    paint.cpuMeter = g.clipRegionIntersects(kCpuMeter);
    paint.vuMeter = g.clipRegionIntersects(kVuMeter);
    juce::Graphics::ScopedSaveState keep(g);
    for (const auto& meter : {kInputMeter, kOutputMeter, kCpuMeter, kVuMeter}) g.excludeClipRegion(meter);
    paint.elsewhere = !g.isClipEmpty();
    paints.push_back(paint);
  }

  std::vector<Paint> paints;
};

TEST(EditorIdle, OnlyTheMetersTimersRunAndOnlyTheCpuMeterRepaints) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  yelt::test::StubProcessor processor;
  yelt::test::ScriptedController controller;
  GuiMain editor(yelt::test::editorInstance(processor, controller));
  PaintRecorder window(editor);
  // Nothing hovers over it: a pointer over a button would repaint it.
  driver::move_pointer(1590, 1190);
  window.setTopLeftPosition(40, 40);
  window.addToDesktop(juce::ComponentPeer::windowIsTemporary);
  window.setVisible(true);
  const auto handle = [&] {
    return window.getPeer() ? reinterpret_cast<unsigned long>(window.getPeer()->getNativeHandle()) : 0ul;
  };
  ASSERT_TRUE(runMessagesUntil([&] { return handle() && driver::viewable(handle()); }));
  // The first paints (the window's exposure comes on the loop's own time):
  // until half a second passes with nothing but the meters repainted.
  const auto onlyMeters = [&] {
    for (const auto& paint : window.paints)
      if (paint.elsewhere || paint.levelMeters || paint.vuMeter) return false;
    return true;
  };
  for (int i = 0; i < 20; ++i) {
    window.paints.clear();
    runMessagesFor(500);
    if (onlyMeters()) break;
  }

  controller.clearRecords();
  window.paints.clear();
  runMessagesFor(2500);

  const std::vector<int> numbers = controller.commandNumbers();
  const std::set<int> asked(numbers.begin(), numbers.end());
  EXPECT_EQ(asked, (std::set<int>{InstCommand::readInputLevel, InstCommand::readOutputLevel, InstCommand::readVuLevel}))
      << "only the level meters' and the VU section's timers ask the controller";
  // Each tick of a level meter reads both channels; ticks are 20 ms apart.
  for (int command : asked) EXPECT_GE(controller.commandsNumbered(command).size(), 20u) << command;

  int cpuPaints = 0;
  for (const auto& paint : window.paints) {
    EXPECT_FALSE(paint.levelMeters) << "level meters with unchanged readings";
    EXPECT_FALSE(paint.vuMeter) << "the VU needle without readings";
    EXPECT_FALSE(paint.elsewhere) << "something else than a meter";
    cpuPaints += paint.cpuMeter;
  }
  EXPECT_LE(cpuPaints, 4) << "the CPU meter at most once a second";
  window.removeFromDesktop();
}

}  // namespace
