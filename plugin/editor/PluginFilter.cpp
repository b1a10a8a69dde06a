// The plug-in's entry as JUCE's wrapper calls it: the editor's factory goes
// into the processor before the first instance is made.
#include "plugin/core/processor/DspMain.h"
#include "plugin/editor/GuiMainFactory.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() {
  GuiMainFactory::install();
  return new DspMain();
}
