// A GuiMain's instance for the editor's suites: a processor that does
// nothing and the scripted controller, with which the editor registers.
// Message thread only.
#pragma once

#include "plugin/editor/GuiMain.h"
#include "tests/support/scripted_controller.h"
#include "tests/support/stub_processor.h"

namespace yelt::test {

inline GuiMain::Instance editorInstance(juce::AudioProcessor& processor, ScriptedController& controller,
                                        bool hostIsOwnApplication = true) {
  return GuiMain::Instance{processor, controller, [&controller](InstanceEditor* editor) { controller.editor = editor; },
                           hostIsOwnApplication};
}

}  // namespace yelt::test
