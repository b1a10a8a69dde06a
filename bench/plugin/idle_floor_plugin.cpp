// The idle benchmark's floor: a plug-in built on the same JUCE VST 2.x
// wrapper as ours whose editor, of the full layout's size, draws one flat
// grey and does nothing else. Held open in vst2host, it costs what any JUCE
// editor costs there while idle: the host's 20 ms idle calls, JUCE's message
// loop and its window's refresh timer. Sound passes through unchanged.
#include "tests/support/stub_processor.h"

namespace {

class FloorEditor : public juce::AudioProcessorEditor {
public:
  explicit FloorEditor(juce::AudioProcessor& processor) : AudioProcessorEditor(processor) {
    setOpaque(true);
    setSize(944, 672);
  }
  void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(229, 229, 229)); }
};

class FloorProcessor : public yelt::test::StubProcessor {
public:
  juce::AudioProcessorEditor* createEditor() override { return new FloorEditor(*this); }
};

}  // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new FloorProcessor(); }
