// The editor on the audio processor: none without an installed factory;
// with it, the processor's editor is the instance's editor while it lives,
// and the controller sees it open.
#include <gtest/gtest.h>

#include "plugin/editor/GuiMain.h"
#include "plugin/editor/GuiMainFactory.h"
#include "tests/plugin/dsp_main_fixture.h"

namespace dsptest {
namespace {

class EditorFactory : public DspMainTest {
protected:
  ~EditorFactory() override { DspMain::installEditorFactory(nullptr); }
};

TEST_F(EditorFactory, WithoutAFactoryTheProcessorMakesNoEditor) {
  DspMain::installEditorFactory(nullptr);
  DspMain processor;
  EXPECT_EQ(processor.createEditorIfNeeded(), nullptr);
  EXPECT_EQ(processor.getInstanceEditor(), nullptr);
}

TEST_F(EditorFactory, TheInstalledEditorIsTheInstancesEditorWhileItLives) {
  GuiMainFactory::install();
  DspMain processor;
  std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
  auto* guiMain = dynamic_cast<GuiMain*>(editor.get());
  ASSERT_NE(guiMain, nullptr);
  EXPECT_EQ(processor.getInstanceEditor(), guiMain);
  ASSERT_NE(processor.getController(), nullptr);
  EXPECT_TRUE(processor.getController()->hasOpenEditor());
  editor.reset();
  EXPECT_EQ(processor.getInstanceEditor(), nullptr);
  EXPECT_FALSE(processor.getController()->hasOpenEditor());
}

}  // namespace
}  // namespace dsptest
