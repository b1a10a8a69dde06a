#include "plugin/editor/GuiMain.h"

#include "plugin/editor/EditorSplash.h"

GuiMain::GuiMain(Instance instance)
    : juce::AudioProcessorEditor(instance.processor),
      controller(instance.controller),
      registration(std::move(instance.registerEditor)) {
  // Up from here until the editor is built.
  const EditorSplash splash(instance.hostIsOwnApplication);
  setSize(944, 672);
  if (registration) registration(this);
  controller.setEditorOpen(true);
}

GuiMain::~GuiMain() {
  controller.setEditorOpen(false);
  if (registration) registration(nullptr);
}

void GuiMain::paint(juce::Graphics& g) { g.fillAll(juce::Colour::fromRGB(229, 229, 229)); }
