// The effect floor on a real processor, with the installed test types'
// panels: wires made and removed with the floor's gestures reach the patch,
// whose graph is what the host hears.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "plugin/core/panels/TypeUI.h"
#include "plugin/core/patch/Patch.h"
#include "plugin/editor/QovDragDescriptions.h"
#include "plugin/editor/QovJuce_TypeIcon.h"
#include "plugin/editor/SectionFloor.h"
#include "tests/plugin/editor/processor_editor.h"

namespace dsptest {
namespace {

const juce::ModifierKeys kLeft{juce::ModifierKeys::leftButtonModifier};
const juce::ModifierKeys kRight{juce::ModifierKeys::rightButtonModifier};

juce::MouseEvent eventAt(SectionFloor& floor, juce::Point<int> at, juce::ModifierKeys mods, juce::Point<int> pressedAt,
                         bool dragged = false, int clicks = 1) {
  return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                          &floor, &floor, juce::Time::getCurrentTime(), pressedAt.toFloat(), juce::Time::getCurrentTime(), clicks,
                          dragged);
}

class FloorRoad : public ProcessorEditor {
protected:
  FloorRoad() : ProcessorEditor({"Common", "Octave"}) {}
  SectionFloor& floor() { return *static_cast<SectionFloor*>(editor->getFloor()); }
  NetList& chain() { return processor->getEditedPatch()->getChain(); }
  // Octave dropped from the catalog at the floor's left edge, twice: the
  // chain input, Octave, Octave and what the chain held in series.
  void twoOctaves() {
    QovJuce_TypeIcon octave(0, nullptr);
    octave.setCategory(4);
    octave.setItemName("Octave");
    for (int i = 0; i < 2; ++i) floor().itemDropped({QovDragDescription::fromCatalog, &octave, {0, 100}});
    settle();
  }
  // The controller's messages handled and the floor laid out again.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      pumpMessages(100);
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!floor().getFloorThread().isIdle() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The middle of a panel's output jack in the section, as laid out now.
  juce::Point<int> outputJack(int index) {
    FloorThread& thread = floor().getFloorThread();
    const std::shared_ptr<FxChain> view = thread.getChain();
    auto* panel = view ? dynamic_cast<TypeUI*>(view->getTypeUI(index)) : nullptr;
    if (!panel) return {-1, -1};
    const auto jack = panel->getOutputJackRect(0);
    if (!jack) return {-1, -1};
    const juce::Point<int> image = jack->getCentre() + panel->getBounds().getPosition();
    const juce::Rectangle<int> shown = thread.getView();
    const juce::Point<int> size = thread.getSectionSize();
    return {(image.x - shown.getX()) * size.x / shown.getWidth(),
            (image.y + thread.getY0() - shown.getY()) * size.y / shown.getHeight()};
  }

};

// A wire pulled from the output bar to the first Octave's output takes it
// out of the series (so the floor lays it out apart from the second); a
// right double-click on that jack, where it now lies, removes the wire.
TEST_F(FloorRoad, AWirePulledToTheOutputBarIsRemovedByARightDoubleClickOnItsJack) {
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(floor().getWidth(), 878);
  const int held = chain().getCount();
  twoOctaves();
  ASSERT_EQ(chain().getCount(), held + 2);
  ASSERT_EQ(chain().getRow(1).dstNode[0], 2);
  const juce::Point<int> jackInSeries = outputJack(0);

  IOBar& bar = floor().getOutputBar();
  const juce::Point<int> pressedAt{floor().getWidth() - 10, 120};
  floor().barMouseDown(&bar, eventAt(floor(), pressedAt, kLeft, pressedAt));
  floor().mouseDrag(eventAt(floor(), jackInSeries, kLeft, pressedAt, true));
  floor().barItemDropped(&bar, QovDragDescription::fromJack, nullptr, {});
  floor().barMouseUp(&bar, eventAt(floor(), jackInSeries, kLeft, pressedAt, true));
  EXPECT_EQ(chain().getRow(1).dstNode[0], NetList::kOutputNode) << "the first Octave wired to the chain output";
  settle();

  const juce::Point<int> jack = outputJack(0);
  EXPECT_LT(jack.x, jackInSeries.x) << "laid out apart from the second Octave";
  FloorHit hit;
  floor().hitTestFloor(jack, hit, false);
  ASSERT_EQ(hit.kind, FloorHit::onJack);
  EXPECT_EQ(hit.chainPosition, 1);
  EXPECT_EQ(hit.jackDirection, FloorHit::kOutputJack);
  floor().mouseDoubleClick(eventAt(floor(), jack, kRight, jack, false, 2));
  EXPECT_EQ(chain().getRow(1).dstNode[0], 0) << "the wire gone";
}

}  // namespace
}  // namespace dsptest
