// The editor left alone, headless: its timers called at their periods and
// what they ask to repaint painted, as a window would. Untouched, no page
// paints anything; a meter given readings paints while its look changes and
// stops once it holds; the tuner on a held pitch paints while its lamp
// glides, not while it stays, and once more when its display goes dark.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <memory>

#include "plugin/core/controller/InstCommandDispatcher.h"
#include "plugin/core/graph/TunerLib.h"
#include "plugin/editor/CPUMeter.h"
#include "plugin/editor/LvMeter.h"
#include "plugin/editor/SectionTuner.h"
#include "plugin/editor/VUMeter.h"
#include "tests/plugin/juce_environment.h"
#include "tests/plugin/plugin_fixture.h"
#include "tests/support/editor_instance.h"
#include "tests/support/idle_paints.h"

namespace {

using yelt::test::IdlePaints;

// The first component of type T in the tree that `accept` takes.
template <typename T>
T* firstOf(juce::Component& component, const std::function<bool(T&)>& accept = [](T&) { return true; }) {
  if (auto* found = dynamic_cast<T*>(&component); found && accept(*found)) return found;
  for (auto* child : component.getChildren())
    if (T* found = firstOf<T>(*child, accept)) return found;
  return nullptr;
}

constexpr int kIdleSecond = 1000 / IdlePaints::kIdleMs;  // idle calls

class IdleEditor : public ::testing::Test {
protected:
  IdleEditor() {
    editor = std::make_unique<GuiMain>(yelt::test::editorInstance(processor, controller));
    idle = std::make_unique<IdlePaints>(*editor);
    idle->run(kIdleSecond / 2);  // the first paints
  }
  ~IdleEditor() override { idle.reset(); }
  // A component's area in the editor's coordinates.
  juce::Rectangle<int> areaOf(juce::Component& component) {
    return editor->getLocalArea(&component, component.getLocalBounds());
  }

  yelt::test::FakeProcessorTimes times;  // no time passes: a steady load of 0
  yelt::test::StubProcessor processor;
  yelt::test::ScriptedController controller;
  std::unique_ptr<GuiMain> editor;
  std::unique_ptr<IdlePaints> idle;
};

TEST_F(IdleEditor, NoPagePaintsAnythingWhileNothingChanges) {
  for (int tab : {0, 1, 2, 3}) {
    editor->onTabChanged(tab, 1);
    idle->run(kIdleSecond / 2);  // the page's first paints
    EXPECT_EQ(idle->run(3 * kIdleSecond), 0) << "tab " << tab << " painted " << idle->painted().getBounds().toString();
  }
}

TEST_F(IdleEditor, AMeterPaintsWhileItsLookChangesThenStops) {
  struct Case {
    const char* meter;
    std::function<void()> give;
    juce::Component* component;
  };
  LvMeter* input = firstOf<LvMeter>(*editor, [](LvMeter& m) { return m.getX() == 205; });
  auto* needle = firstOf<VUMeter>(*editor);
  auto* cpu = firstOf<CPUMeter>(*editor);
  ASSERT_TRUE(input && needle && cpu);
  const Case cases[] = {
      {"input level", [&] { controller.readings(InstCommand::readInputLevel, 0, {0.5f}); }, input},
      {"VU needle", [&] { controller.readings(InstCommand::readVuLevel, 0, std::deque<float>(30, 0.5f)); }, needle},
      {"processor load", [&] { times.advance(50, 50); }, cpu},
  };
  for (const Case& c : cases) {
    c.give();
    EXPECT_GT(idle->run(5 * kIdleSecond), 0) << c.meter << " moves";
    EXPECT_TRUE(areaOf(*c.component).contains(idle->painted().getBounds()))
        << c.meter << " painted " << idle->painted().getBounds().toString();
    EXPECT_EQ(idle->run(3 * kIdleSecond), 0) << c.meter << " holds";
  }
  EXPECT_GT(needle->getDisplayed(), 0.0) << "the needle stays where the last reading left it";
}

TEST(IdleTuner, PaintsWhileTheLampGlidesNotWhileItStaysAndOnceWhenTheDisplayGoesDark) {
  TunerLib tunerLib;
  yelt::test::ScriptedController controller;
  controller.answer(InstCommand::getTunerLib, [&](int, int, void* data) {
    *static_cast<TunerLib**>(data) = &tunerLib;
    return InstCommand::kSuccess;
  });
  juce::uint32 nowMs = 1000;
  SectionTuner tuner(controller, [&] { return nowMs; });
  tuner.setSize(334, 406);
  IdlePaints idle(tuner);
  idle.run(5);
  const auto tick = [&] { nowMs += IdlePaints::kIdleMs; };
  const float sharp = 440.0f * std::pow(2.0f, 20.0f / 1200.0f);  // four lamps right of the centre
  tuner.setFreq(440.0f);
  tuner.setFreq(sharp);
  EXPECT_GT(idle.run(25, [&] { tick(), tuner.setFreq(sharp); }), 0) << "the lamp glides and the trail fades";
  EXPECT_EQ(idle.run(kIdleSecond, [&] { tick(), tuner.setFreq(sharp); }), 0) << "the pitch holds";
  EXPECT_EQ(idle.run(2 * kIdleSecond, tick), 0) << "no pitch, the note still shown";
  EXPECT_EQ(idle.run(2 * kIdleSecond, tick), 1) << "the display goes dark 3 s after the last pitch";
  EXPECT_EQ(tuner.getNote(), SectionTuner::kNoNote);
  EXPECT_FALSE(tuner.isTimerRunning());
  EXPECT_TRUE(idle.painted().containsPoint(juce::Point<int>(153, 121))) << "the note's place";
}

}  // namespace
