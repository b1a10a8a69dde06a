// The drag cursor over a real editor's layout with the pointer seam: the
// kind while the pointer is really inside the layout, the arrow once it
// left (only when this component had set a cursor), nothing outside a
// layout.
#include <gtest/gtest.h>

#include "plugin/core/foundation/YCursors.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/editor/DragCursor.h"
#include "plugin/editor/Layout.h"
#include "plugin/editor/SectionVU.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/editor_instance.h"
#include "tests/support/fake_pointer.h"

namespace {

TEST(DragCursor, FollowsThePointerInAndOutOfTheLayout) {
  yelt::test::StubProcessor processor;
  yelt::test::ScriptedController controller;
  GuiMain editor(yelt::test::editorInstance(processor, controller));
  yelt::test::FakePointer pointer;
  Layout* layout = editor.getCurrentLayout();
  ASSERT_NE(layout, nullptr);
  ASSERT_NE(editor.getVU(), nullptr);
  juce::Component& section = *editor.getVU();
  const YCursors& cursors = *YLazySingleton<YCursors>::getInstance();
  bool cursorSet = false;

  pointer.moveTo(*layout, {500, 300});
  setDragCursor(section, 5, cursorSet);
  EXPECT_TRUE(cursorSet);
  EXPECT_EQ(section.getMouseCursor(), cursors.getCursor(5));
  setDragCursor(section, 0, cursorSet);
  EXPECT_EQ(section.getMouseCursor(), cursors.getCursor(0));

  // Covered by another window: the arrow comes back once.
  setDragCursor(section, 5, cursorSet);
  pointer.covered = true;
  setDragCursor(section, 5, cursorSet);
  EXPECT_FALSE(cursorSet);
  EXPECT_EQ(section.getMouseCursor(), cursors.getCursor(0));
  // Outside again with nothing set: the component's cursor is left alone.
  section.setMouseCursor(cursors.getCursor(3));
  setDragCursor(section, 5, cursorSet);
  EXPECT_EQ(section.getMouseCursor(), cursors.getCursor(3));

  // Beyond the layout's bounds counts as outside too.
  pointer.covered = false;
  pointer.moveTo(*layout, {-10, 300});
  cursorSet = true;
  setDragCursor(section, 4, cursorSet);
  EXPECT_FALSE(cursorSet);
  EXPECT_EQ(section.getMouseCursor(), cursors.getCursor(0));

  // A component in no layout: nothing happens.
  juce::Component loose;
  pointer.moveTo(*layout, {500, 300});
  bool looseSet = false;
  setDragCursor(loose, 5, looseSet);
  EXPECT_FALSE(looseSet);
  EXPECT_EQ(loose.getMouseCursor(), juce::MouseCursor());
  YLazySingleton<YCursors>::deleteInstance();
}

}  // namespace
