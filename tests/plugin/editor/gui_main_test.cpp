// The editor window against the scripted controller: it registers itself
// and keeps the controller's flags in order.
#include <gtest/gtest.h>

#include "tests/plugin/juce_environment.h"
#include "tests/support/editor_instance.h"

namespace {

using yelt::test::ScriptedController;

TEST(GuiMain, RegistersWhenBuiltAndUnregistersAfterClearingItsFlagsWhenItGoes) {
  yelt::test::StubProcessor processor;
  ScriptedController controller;
  std::vector<std::string> order;
  auto instance = yelt::test::editorInstance(processor, controller);
  instance.registerEditor = [&](InstanceEditor* editor) {
    order.push_back(std::string(editor ? "register" : "unregister") + " open " + (controller.editorOpen ? "1" : "0"));
    controller.editor = editor;
  };
  auto editor = std::make_unique<GuiMain>(instance);
  EXPECT_EQ(controller.editor, editor.get());
  EXPECT_TRUE(controller.editorOpen);
  editor.reset();
  EXPECT_EQ(controller.editor, nullptr);
  EXPECT_FALSE(controller.editorOpen);
  EXPECT_FALSE(controller.tunerPageShown);
  EXPECT_EQ(order.back(), "unregister open 0");
}

}  // namespace
