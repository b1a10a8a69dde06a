/*
 * Builds the plug-in's editor for a processor and registers that builder with DspMain, so install
 * has to run before any processor asks for an editor.
 */
#include "plugin/editor/GuiMainFactory.h"

#include "plugin/core/panels/TypeUIFactory.h"
#include "plugin/core/processor/DspMain.h"
#include "plugin/editor/GuiMain.h"

void GuiMainFactory::install() {
  // The editor's sections show the items' real panels.
  TypeUIFactory::install();
  // The panel factory goes in first, so the editor's sections find it when they are built.
  DspMain::installEditorFactory(&GuiMainFactory::create);
}

juce::AudioProcessorEditor* GuiMainFactory::create(DspMain& processor) {
  InstController* controller = processor.getController();
  // Without a controller there is no editor, rather than one built over nothing.
  if (!controller) return nullptr;
  // The callback lets GuiMain hand the processor its InstanceEditor through setInstanceEditor.
  return new GuiMain(GuiMain::Instance{processor, *controller,
                                       [&processor](InstanceEditor* editor) { processor.setInstanceEditor(editor); },
                                       processor.isHostApplication()});
}
