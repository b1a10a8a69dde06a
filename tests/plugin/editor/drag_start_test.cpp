// A section's drag started by a real pointer under the test's display: the
// drag component placed at the section's corner keeps the image's corner
// there relative to the pointer (JUCE 7's image offset), the container
// carries the description and the drag component as its source.
#include <gtest/gtest.h>

#include "plugin/editor/QovDragDescriptions.h"
#include "plugin/editor/QovDragStart.h"
#include "plugin/editor/Qov_DragAndDropComponent.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/window_driver.h"
#include "tests/support/x_display.h"

namespace {

namespace driver = yelt::test::window_driver;
using yelt::test::runMessagesFor;
using yelt::test::runMessagesUntil;

// A section that drags its content as the amplifier section does.
class Section : public juce::Component {
 public:
  Section() { view.clear(view.getBounds(), juce::Colours::orange); }
  void mouseDrag(const juce::MouseEvent& event) override {
    if (started || !event.mouseWasDraggedSinceMouseDown()) return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
    if (!container) return;
    const juce::Image image = makeSectionDragImage(view);
    const juce::Point<int> pointer = event.getScreenPosition();
    const juce::Point<int> inSection = event.getMouseDownPosition();
    startQovDrag(*container, QovDragDescription::fromAmp, dragComponent, image,
                 {pointer.x - inSection.x, pointer.y - inSection.y, image.getWidth(), image.getHeight()}, pointer);
    started = true;
    pointerAtStart = pointer;
  }

  juce::Image view{juce::Image::RGB, 300, 200, true};
  Qov_DragAndDropComponent dragComponent;
  bool started = false;
  juce::Point<int> pointerAtStart;
};

class Editor : public juce::Component, public juce::DragAndDropContainer {
 public:
  Editor() {
    addAndMakeVisible(section);
    section.setBounds(50, 60, 300, 200);
    setBounds(100, 100, 500, 400);
    addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    setVisible(true);
  }
  Section section;
};

TEST(SectionDragStart, TheImageKeepsTheSectionsCornerUnderThePointersOffset) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  Editor editor;
  const auto window = reinterpret_cast<unsigned long>(editor.getWindowHandle());
  ASSERT_TRUE(runMessagesUntil([&] { return driver::viewable(window); }));

  // Pressed 30, 40 into the section, dragged 25 right and 15 down.
  driver::move_pointer_in(window, 80, 100);
  runMessagesFor(60);
  driver::press();
  runMessagesFor(60);
  for (int step = 1; step <= 5; ++step) {
    driver::move_pointer_in(window, 80 + 5 * step, 100 + 3 * step);
    runMessagesFor(60);
  }
  ASSERT_TRUE(runMessagesUntil([&] { return editor.section.started; })) << "no drag started";
  EXPECT_TRUE(editor.isDragAndDropActive());
  EXPECT_EQ(editor.getCurrentDragDescription().toString(), "QOV_DND_FROM_AMP");
  EXPECT_EQ(editor.section.dragComponent.getBounds().getPosition(),
            editor.section.pointerAtStart - juce::Point<int>(30, 40));

  // The drag image is the container's newest child: its corner is where the
  // section's corner was, moved with the pointer.
  juce::Component* image = editor.getChildComponent(editor.getNumChildComponents() - 1);
  ASSERT_NE(image, &editor.section);
  EXPECT_EQ(image->getWidth(), 150);
  EXPECT_EQ(image->getHeight(), 100);
  // Once the editor took the last move.
  const juce::Point<int> pointer = juce::Desktop::getMousePosition();
  runMessagesUntil([&] { return image->getScreenPosition() == pointer - juce::Point<int>(30, 40); });
  EXPECT_EQ(image->getScreenPosition(), pointer - juce::Point<int>(30, 40));

  driver::release();
  EXPECT_TRUE(runMessagesUntil([&] { return !editor.isDragAndDropActive(); }));
}

}  // namespace
