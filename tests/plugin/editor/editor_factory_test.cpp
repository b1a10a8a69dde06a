// The editor on the audio processor: none without an installed factory;
// with it, the processor's editor is the instance's editor while it lives,
// the controller sees it open and its messages and command 0 reach it.
#include <gtest/gtest.h>

#include <thread>

#include "plugin/core/controller/InstContMesBase.h"
#include "plugin/core/panels/TypeUI.h"
#include "plugin/core/patch/FxChain.h"
#include "plugin/editor/GuiMain.h"
#include "plugin/editor/QOVComponent.h"
#include "plugin/editor/SectionVU.h"
#include "plugin/editor/GuiMainFactory.h"
#include "tests/plugin/dsp_main_fixture.h"

namespace dsptest {
namespace {

class EditorFactory : public DspMainTest {
protected:
  ~EditorFactory() override {
    DspMain::installEditorFactory(nullptr);
    NetListItem::setPanelFactory(nullptr);
  }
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

// The sections read the chain through command 10: the items' panels are the
// panels library's, not the empty ones of a graph without a factory.
TEST_F(EditorFactory, TheEditorsChainViewHoldsRealEffectPanels) {
  NetListItem::setPanelFactory(nullptr);
  GuiMainFactory::install();
  DspMain processor;
  std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
  ASSERT_NE(editor, nullptr);
  FxChain chain;
  ASSERT_NE(processor.getController()->dispatchCommand(InstCommand::fillFxChainTopLevel, 0, 0, 0, &chain), 0);
  ASSERT_GT(chain.size(), 0);
  for (int i = 0; i < chain.size(); ++i) EXPECT_NE(dynamic_cast<TypeUI*>(chain.getTypeUI(i)), nullptr) << i;
}

}  // namespace
}  // namespace dsptest

namespace dsptest {
namespace {

// The controller's road to the open editor: the synchronous layout and tab
// messages, command 0 and the posted refresh.
TEST_F(EditorFactory, TheControllersMessagesAndCommandZeroReachTheOpenEditor) {
  GuiMainFactory::install();
  DspMain processor;
  std::unique_ptr<juce::AudioProcessorEditor> made(processor.createEditorIfNeeded());
  auto* editor = dynamic_cast<GuiMain*>(made.get());
  ASSERT_NE(editor, nullptr);
  InstController& controller = *processor.getController();

  controller.sendInstContMes(new InstContMesTabChg(1, 1));
  EXPECT_EQ(editor->getShownPage(), editor->getTuner());
  EXPECT_EQ(controller.dispatchCommand(InstCommand::isTunerPageShown, 0, 0, 0, nullptr), 1);
  bool shownElsewhere = false;
  std::thread([&] { shownElsewhere = controller.isTunerPageShown(); }).join();
  EXPECT_TRUE(shownElsewhere);

  controller.sendInstContMes(new InstContMesLayoutChg(InstContMesLayoutChg::minimal));
  EXPECT_EQ(editor->getWidth(), 599);
  EXPECT_EQ(editor->getHeight(), 47);
  EXPECT_EQ(controller.dispatchCommand(InstCommand::isTunerPageShown, 0, 0, 0, nullptr), 0);
  std::thread([&] { shownElsewhere = controller.isTunerPageShown(); }).join();
  EXPECT_FALSE(shownElsewhere);

  // The stored patch made current: the posted refresh lights the VU
  // section's stored-patch button and tells the sections.
  controller.dispatchCommand(InstCommand::selectStoredPatch, 1, 0, 0, nullptr);
  pumpMessages(100);
  EXPECT_TRUE(editor->getVU()->getStored()->getToggleState());
  EXPECT_EQ(editor->getAmp()->getInactive(), 1);
  EXPECT_EQ(editor->getAssigner()->getInactive(), 0);
  made.reset();
  EXPECT_FALSE(controller.hasOpenEditor());
}

}  // namespace
}  // namespace dsptest
