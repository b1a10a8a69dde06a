// The editor factory the plug-in installs into the audio processor: the
// processor's editor is a GuiMain over its controller, registered as the
// instance's editor while it lives. Installing it also installs the effect
// panels' factory, so the items' panels are real ones. Message thread.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class DspMain;

namespace GuiMainFactory {

void install();
juce::AudioProcessorEditor* create(DspMain& processor);

}  // namespace GuiMainFactory
