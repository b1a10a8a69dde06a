// The editor window against the scripted controller: it registers itself
// and keeps the controller's flags in order, switches layouts with their
// bounds, shows the tab pages, tells every section but the assigner's when
// the stored patch becomes current, survives a build that fails part-way,
// shares one look among editors, and draws each layout from the artwork;
// the pointer seam and the button that reports mouse exits.
#include <gtest/gtest.h>

#include "plugin/core/controller/InstContMesBase.h"
#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/Layout.h"
#include "plugin/editor/QOVComponent.h"
#include "plugin/editor/QOVLookAndFeel.h"
#include "plugin/editor/SectionTab.h"
#include "plugin/editor/SectionVU.h"
#include "plugin/editor/YDrawableButton.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/editor_instance.h"
#include "tests/support/fake_pointer.h"
#include "tests/support/layout_reference.h"
#include "tests/support/pixel_probes.h"
#include "tests/support/reference_picture.h"
#include "tests/support/synthetic_mouse.h"

namespace {

using yelt::test::ScriptedController;

// Builds the editor against a stub processor and the scripted controller, whose records the tests
// inspect.
class Editor : public ::testing::Test {
protected:
  void open() { editor = std::make_unique<GuiMain>(yelt::test::editorInstance(processor, controller)); }
  // A real click, through JUCE's radio group and listeners.
  void click(juce::Button& button) {
    // triggerClick delivers its click asynchronously, so the dispatch loop runs for 30 ms to let
    // the button's listeners and radio group react.
    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
  }

  yelt::test::StubProcessor processor;
  ScriptedController controller;
  std::unique_ptr<GuiMain> editor;
};

TEST_F(Editor, RegistersWhenBuiltAndUnregistersAfterClearingItsFlagsWhenItGoes) {
  std::vector<std::string> order;
  auto instance = yelt::test::editorInstance(processor, controller);
  // Each entry records whether the open flag was set at the time of the call; "register open 0"
  // shows that registration comes before the flag is set, and "unregister open 0" that the flag is
  // cleared before unregistering.
  instance.registerEditor = [&](InstanceEditor* registered) {
    order.push_back(std::string(registered ? "register" : "unregister") + " open " + (controller.editorOpen ? "1" : "0"));
    controller.editor = registered;
  };
  editor = std::make_unique<GuiMain>(instance);
  EXPECT_EQ(controller.editor, editor.get());
  EXPECT_TRUE(controller.editorOpen);
  editor.reset();
  EXPECT_EQ(controller.editor, nullptr);
  EXPECT_FALSE(controller.editorOpen);
  EXPECT_FALSE(controller.tunerPageShown);
  EXPECT_EQ(order, (std::vector<std::string>{"register open 0", "unregister open 0"}));
}

TEST_F(Editor, EachLayoutHasItsSizeAndPlacesItsSectionsAtTheirBounds) {
  open();
  using R = juce::Rectangle<int>;
  const struct {
    int layout, width, height;
    std::vector<std::pair<juce::Component*, R>> placed;
    std::vector<juce::Component*> absent;
  } layouts[] = {
      {GuiMain::layoutAll, 944, 672,
       {{editor->getAmp(), R(355, 51, 554, 208)}, {editor->getCabi(), R(372, 278, 383, 161)},
        {editor->getFloor(), R(35, 455, 878, 212)}, {editor->getSignal(), R(345, 0, 599, 46)},
        {editor->getTab(), R(35, 2, 298, 45)}, {editor->getVU(), R(778, 253, 144, 199)},
        {editor->getCatalog(), R(20, 43, 334, 406)}},
       {}},
      {GuiMain::layoutNarrow, 624, 672,
       {{editor->getAmp(), R(34, 51, 554, 208)}, {editor->getCabi(), R(52, 278, 383, 161)},
        {editor->getFloor(), R(30, 455, 561, 212)}, {editor->getSignal(), R(24, 0, 599, 46)},
        {editor->getVU(), R(457, 253, 144, 199)}},
       {editor->getTab(), editor->getCatalog()}},
      {GuiMain::layoutMin, 599, 47,
       {{editor->getSignal(), R(0, 0, 599, 46)}},
       {editor->getAmp(), editor->getCabi(), editor->getFloor(), editor->getTab(), editor->getVU(), editor->getCatalog()}},
  };
  // The second pass enters each layout from a different one, so sections are moved back as well as
  // placed the first time.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& l : layouts) {
      SCOPED_TRACE(l.layout);
      editor->setLayout(l.layout);
      Layout* current = editor->getCurrentLayout();
      ASSERT_EQ(current, editor->getLayout(l.layout));
      // The editor's only child is the current layout, and each section is a child of that layout.
      EXPECT_EQ(editor->getNumChildComponents(), 1);
      EXPECT_EQ(current->getParentComponent(), editor.get());
      EXPECT_EQ(editor->getWidth(), l.width);
      EXPECT_EQ(editor->getHeight(), l.height);
      EXPECT_EQ(current->getBounds(), R(0, 0, l.width, l.height));
      for (const auto& [section, bounds] : l.placed) {
        EXPECT_EQ(section->getParentComponent(), current);
        EXPECT_TRUE(section->isVisible());
        EXPECT_EQ(section->getBounds(), bounds);
      }
      for (auto* section : l.absent) EXPECT_NE(section->getParentComponent(), current);
      // The layout holds exactly the sections it places, no leftovers from the layout before.
      EXPECT_EQ(current->getNumChildComponents(), static_cast<int>(l.placed.size()));
    }
  }
}

TEST_F(Editor, SwitchingToTheCurrentLayoutOrAnUnknownOneDoesNothing) {
  open();
  editor->setLayout(GuiMain::layoutNarrow);
  controller.clearRecords();
  editor->setSize(10, 10);
  // Neither the current layout nor the unknown values 3 and -1 resize the editor or change any
  // controller flag, so the 10 x 10 size survives.
  for (int layout : {static_cast<int>(GuiMain::layoutNarrow), 3, -1}) editor->setLayout(layout);
  EXPECT_EQ(editor->getWidth(), 10);
  EXPECT_EQ(editor->getCurrentLayout(), editor->getLayout(GuiMain::layoutNarrow));
  EXPECT_TRUE(controller.flagChanges.empty());
}

TEST_F(Editor, TheTunerPageShowsOnlyWithTheTunerTabInTheFullLayoutAndTheControllerFollows) {
  open();
  controller.editor = editor.get();
  for (int tab = 0; tab < 4; ++tab) {
    editor->onTabChanged(tab, 1);
    // The list ends on the full layout again, so the tuner page must also come back after the
    // narrow and minimal layouts.
    for (int layout : {GuiMain::layoutAll, GuiMain::layoutNarrow, GuiMain::layoutMin, GuiMain::layoutAll}) {
      editor->setLayout(layout);
      const bool expected = tab == 1 && layout == GuiMain::layoutAll;
      EXPECT_EQ(editor->isTunerPageShown(), expected) << "tab " << tab << " layout " << layout;
      EXPECT_EQ(controller.tunerPageShown, expected) << "tab " << tab << " layout " << layout;
    }
  }
  editor.reset();
  EXPECT_EQ(controller.flagChanges.back(), "open 0");
  EXPECT_FALSE(controller.tunerPageShown);
}

TEST_F(Editor, TheFullLayoutGetsBackThePageThatWasShownBeforeTheNarrowOne) {
  open();
  controller.editor = editor.get();
  click(*editor->getTab()->getButton(2));
  Layout* all = editor->getLayout(GuiMain::layoutAll);
  EXPECT_EQ(editor->getAssigner()->getParentComponent(), all);
  editor->setLayout(GuiMain::layoutNarrow);
  EXPECT_NE(editor->getAssigner()->getParentComponent(), editor->getLayout(GuiMain::layoutNarrow));
  EXPECT_EQ(editor->getShownPage(), editor->getAssigner());
  editor->setLayout(GuiMain::layoutAll);
  EXPECT_EQ(editor->getAssigner()->getParentComponent(), all);
  EXPECT_EQ(editor->getAssigner()->getBounds(), juce::Rectangle<int>(20, 43, 334, 406));
  // Only the assigner page is restored; none of the other pages is moved into the full layout.
  for (auto* other : {editor->getCatalog(), editor->getTuner(), editor->getPatch()}) EXPECT_NE(other->getParentComponent(), all);
}

TEST_F(Editor, AClickOnAnotherTabSelectsItAndTheTabThatIsOnIgnoresClicks) {
  open();
  controller.editor = editor.get();
  SectionTab& tabs = *editor->getTab();
  EXPECT_EQ(editor->getShownPage(), editor->getCatalog());
  EXPECT_TRUE(tabs.getButton(0)->getToggleState());

  // Clicking the tab that is already on sends no message and leaves it on.
  click(*tabs.getButton(0));
  EXPECT_TRUE(controller.messages.empty());
  EXPECT_TRUE(tabs.getButton(0)->getToggleState());

  for (int tab : {3, 1}) {
    controller.clearRecords();
    click(*tabs.getButton(tab));
    ASSERT_EQ(controller.messages.size(), 1u);
    EXPECT_EQ(controller.messages[0].id, InstContMesId::tabChg);
    EXPECT_EQ(controller.messages[0].first, tab);
    // Each click sends one tab-change message whose first value is the new tab and whose second is
    // 0.
    EXPECT_EQ(controller.messages[0].second, 0);
    EXPECT_EQ(tabs.getCurrentTab(), tab);
    for (int other = 0; other < 4; ++other) EXPECT_EQ(tabs.getButton(other)->getToggleState(), other == tab);
  }
  EXPECT_EQ(editor->getShownPage(), editor->getTuner());
  EXPECT_TRUE(controller.tunerPageShown);

  // The controller's tab message with its button selected first.
  editor->showTab(2, true);
  EXPECT_EQ(tabs.getCurrentTab(), 2);
  EXPECT_TRUE(tabs.getButton(2)->getToggleState());
  EXPECT_EQ(editor->getShownPage(), editor->getAssigner());
  EXPECT_FALSE(controller.tunerPageShown);
}

TEST_F(Editor, TheStoredPatchMakesEverySectionButTheAssignersInactiveAndARepeatOnlyRefreshes) {
  int stored = 0;
  controller.answer(InstCommand::isStoredPatchCurrent, [&](int, int, void*) { return stored; });
  open();
  const std::vector<QOVComponent*> told = {editor->getAmp(), editor->getCabi(), editor->getCatalog(),
                                           editor->getFloor(), editor->getPatch(), editor->getSignal(),
                                           editor->getTab(), editor->getTuner(), editor->getVU()};
  // The repeated 1 checks that a second report of the same state still refreshes, while the final
  // 0 checks the switch back.
  for (int state : {1, 1, 0}) {
    stored = state;
    controller.clearRecords();
    editor->refreshAllExceptPatchList();
    for (auto* section : told) EXPECT_EQ(section->getInactive(), state);
    EXPECT_EQ(editor->getAssigner()->getInactive(), 0);
    // Asked once by the editor, once by the VU section's refresh.
    EXPECT_EQ(controller.commandsNumbered(InstCommand::isStoredPatchCurrent).size(), 2u);
    EXPECT_EQ(editor->getVU()->getStored()->getToggleState(), state == 1);
  }
  // A section that was told otherwise in between is set again only when
  // the state changes.
  editor->getCabi()->setInactive(1);
  editor->refreshAllExceptPatchList();
  EXPECT_EQ(editor->getCabi()->getInactive(), 1);
}

class RecordingLogger : public juce::Logger {
public:
  void logMessage(const juce::String& message) override { lines.add(message); }
  juce::StringArray lines;
};

TEST_F(Editor, ABuildThatFailsIsLoggedAndTheEditorStaysOpenWithWhatWasBuilt) {
  RecordingLogger log;
  juce::Logger::setCurrentLogger(&log);
  // The meter command throws during construction, which stops the build part-way: the tuner exists
  // but the VU section and any layout do not.
  controller.answer(InstCommand::getMeterFloor, [](int, int, void*) -> int { throw std::runtime_error("no meter"); });
  open();
  // The logger is detached before the checks, so a failed assertion leaves JUCE holding no pointer
  // to this stack object.
  juce::Logger::setCurrentLogger(nullptr);
  EXPECT_TRUE(log.lines.contains(GuiMain::kConstructionFailure));
  EXPECT_EQ(controller.editor, editor.get());
  EXPECT_TRUE(controller.editorOpen);
  EXPECT_NE(editor->getTuner(), nullptr);
  EXPECT_EQ(editor->getVU(), nullptr);
  EXPECT_EQ(editor->getCurrentLayout(), nullptr);
  // Every handler finds what it needs missing.
  editor->setLayout(GuiMain::layoutNarrow);
  editor->showTab(1, true);
  editor->refreshAllExceptPatchList();
  editor->refreshVu();
  editor->repaintSection(InstanceEditor::Section::floor);
  editor->redrawChangedControls(InstanceEditor::Section::amp);
  editor->showTrashCan(true);
  editor->showTunerPitch(110.0f);
  EXPECT_FALSE(editor->isTunerPageShown());
  editor.reset();
  EXPECT_FALSE(controller.editorOpen);
}

TEST_F(Editor, OneLookServesEveryOpenEditorAndTheLastToCloseRestoresJucesOwn) {
  ScriptedController second;
  auto defaultLook = []() -> juce::LookAndFeel& { return juce::LookAndFeel::getDefaultLookAndFeel(); };
  EXPECT_EQ(dynamic_cast<QOVLookAndFeel*>(&defaultLook()), nullptr);
  open();
  auto* look = dynamic_cast<QOVLookAndFeel*>(&defaultLook());
  ASSERT_NE(look, nullptr);
  // A second editor with its own controller shares the first one's look instead of installing
  // another.
  auto other = std::make_unique<GuiMain>(yelt::test::editorInstance(processor, second));
  EXPECT_EQ(&defaultLook(), look);
  editor.reset();
  EXPECT_EQ(&defaultLook(), look);
  other.reset();
  EXPECT_EQ(dynamic_cast<QOVLookAndFeel*>(&defaultLook()), nullptr);
}

TEST(EditorLook, TheScrollBarIsBlackWithAGreyThumbShadedOnItsFarHalf) {
  QOVLookAndFeel look;
  juce::ScrollBar bar(true);
  juce::Image image(juce::Image::RGB, 16, 100, true);
  {
    juce::Graphics g(image);
    g.fillAll(juce::Colours::white);
    // Thumb starting at 20 with a size of 40, so the probes at y 40 lie inside the thumb and those
    // at y 0 and 90 outside it.
    look.drawScrollbar(g, bar, 0, 0, 16, 100, true, 20, 40, false, false);
  }
  using yelt::test::colourDifference;
  using yelt::test::pixel;
  EXPECT_EQ(pixel(image, 0, 0), juce::Colours::black);
  EXPECT_EQ(pixel(image, 8, 90), juce::Colours::black);
  EXPECT_LE(colourDifference(pixel(image, 5, 40), juce::Colour::fromRGB(160, 160, 160)), 1);
  // The far half: 0x10 black at its near edge, fading out.
  EXPECT_LE(colourDifference(pixel(image, 8, 40), juce::Colour::fromRGB(150, 150, 150)), 2);
  // Red rising from x 9 to x 12 shows the shading fades toward the far edge.
  EXPECT_GT(pixel(image, 12, 40).getRed(), pixel(image, 9, 40).getRed());
}

TEST_F(Editor, EachLayoutDrawsAsItsArtworkComposes) {
  int mode = 0;
  // The bypass mode is read through this reply, so changing mode before refreshVu changes what the
  // VU section draws.
  controller.answer(InstCommand::getBypassMode, [&](int, int, void*) { return mode; });
  open();
  controller.editor = editor.get();
  for (int layout : {GuiMain::layoutAll, GuiMain::layoutNarrow, GuiMain::layoutMin}) {
    editor->setLayout(layout);
    const auto drawn = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    EXPECT_TRUE(yelt::test::matchesReference(drawn, yelt::test::composedLayout(*editor))) << "layout " << layout;
  }
  // Another tab and a lit button.
  editor->setLayout(GuiMain::layoutAll);
  editor->showTab(3, true);
  mode = 2;
  editor->refreshVu();
  const auto drawn = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
  EXPECT_TRUE(yelt::test::matchesReference(drawn, yelt::test::composedLayout(*editor)));
}

}  // namespace

namespace {

TEST(EditorPointer, AHeadlessTestPlacesThePointerWhereJuceSeesNone) {
  juce::Component parent, child;
  parent.setBounds(100, 100, 200, 200);
  child.setBounds(10, 20, 30, 40);
  parent.addAndMakeVisible(child);
  {
    // While the fake pointer exists, EditorPointer answers from its position and covered flag.
    yelt::test::FakePointer pointer;
    pointer.moveTo(child, {5, 6});
    EXPECT_EQ(EditorPointer::positionIn(child), juce::Point<int>(5, 6));
    // The child sits at (10, 20) inside its parent, so (5, 6) in the child is (15, 26) in the
    // parent.
    EXPECT_EQ(EditorPointer::positionIn(parent), juce::Point<int>(15, 26));
    EXPECT_TRUE(EditorPointer::isOver(child));
    pointer.covered = true;
    EXPECT_FALSE(EditorPointer::isOver(child));
  }
  // JUCE's own answer: a component on no screen is never really under it.
  EXPECT_FALSE(EditorPointer::isReallyInside(child, {5, 6}));
}

class ExitRecorder : public YDrawableButtonListener {
public:
  void buttonMouseExit(YDrawableButton* button, const juce::MouseEvent& event) override {
    exited = button;
    at = event.position;
  }
  YDrawableButton* exited = nullptr;
  juce::Point<float> at;
};

TEST(YDrawableButton, TellsItsExitListenerWhereTheMouseLeftInItsOwnersCoordinates) {
  YDrawableButton button("QOV_FX_LEFT", juce::DrawableButton::ImageRaw);
  button.setBounds(300, 10, 30, 34);
  // With no exit listener the call has nothing to report to.
  button.mouseExit(yelt::test::mouseEventAt({31, 5}, {}, {31, 5}, &button));
  ExitRecorder recorder;
  button.exitListener = &recorder;
  button.mouseExit(yelt::test::mouseEventAt({31, 5}, {}, {31, 5}, &button));
  EXPECT_EQ(recorder.exited, &button);
  // The button sits at (300, 10) in its owner, so the exit at (31, 5) is reported at (331, 15).
  EXPECT_EQ(recorder.at, juce::Point<float>(331, 15));
}

}  // namespace
