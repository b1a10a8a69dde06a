// The editor of a real processor for the editor's suites on a plug-in test
// machine: the named types' panel archives put beside the modules (and a
// combination file, when one is given), then the processor prepared and
// its editor made. Message thread only.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "plugin/core/foundation/QovJuce_CombiXml.h"
#include "plugin/editor/GuiMain.h"
#include "plugin/editor/GuiMainFactory.h"
#include "tests/plugin/dsp_main_fixture.h"

namespace dsptest {

class ProcessorEditor : public DspMainTest {
protected:
  ProcessorEditor(std::initializer_list<const char*> archives, const char* combinations = nullptr) {
    const std::filesystem::path resources = machine_.root() / "install" / "resources";
    if (combinations)
      juce::File(juce::String((resources / QovJuce_CombiXml::fileName).string())).replaceWithText(combinations);
    const std::filesystem::path packed(yelt::test::testInstallFolder().getChildFile("resources").getFullPathName().toStdString());
    for (const char* type : archives)
      std::filesystem::copy_file(packed / (std::string(type) + ".yrc"), resources / (std::string(type) + ".yrc"),
                                 std::filesystem::copy_options::overwrite_existing);
    GuiMainFactory::install();
    processor = std::make_unique<DspMain>();
    processor->prepareToPlay(44100, 256);
    processor->ensureInitialised();
    made.reset(processor->createEditorIfNeeded());
    editor = dynamic_cast<GuiMain*>(made.get());
  }
  ~ProcessorEditor() override {
    made.reset();
    processor.reset();
    DspMain::installEditorFactory(nullptr);
    NetListItem::setPanelFactory(nullptr);
    pumpMessages(0);
  }

  std::unique_ptr<DspMain> processor;
  std::unique_ptr<juce::AudioProcessorEditor> made;
  GuiMain* editor = nullptr;
};

}  // namespace dsptest
