// A state chunk from the host, given to an initialised instance whose stages
// and patches run on the test modules: the instance must keep processing
// finite sound, and the chunk it writes back must hold every header field in
// its range. The instance lives in a home of its own.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "plugin/core/foundation/YDialogs.h"
#include "plugin/core/graph/DspLoader.h"
#include "plugin/core/processor/DspMain.h"
#include "plugin/core/processor/StateChunk.h"

namespace {

struct AnswerOk : YAlertResponder {
  bool answer(const juce::String&, bool) override { return true; }
};

struct Instance {
  Instance() {
    char pattern[] = "/tmp/yelt-state-fuzz-XXXXXX";
    home = mkdtemp(pattern);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    unsetenv("YELT_MACHINE_ROOT");
    setAlertResponder(&ok);
    loader.waitForScan();
    setProcessDspLoader(&loader);
    processor = std::make_unique<DspMain>();
    processor->prepareToPlay(44100, 32);
  }
  ~Instance() {
    processor.reset();
    setProcessDspLoader(nullptr);
    setAlertResponder(nullptr);
    std::filesystem::remove_all(home);
  }
  std::filesystem::path home;
  // This thread is the message thread: alerts go to the responder at once.
  juce::ScopedJuceInitialiser_GUI juce;
  AnswerOk ok;
  DspLoader loader{YELT_TEST_MODULES_DIR};
  std::unique_ptr<DspMain> processor;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Instance instance;
  DspMain& processor = *instance.processor;
  // An exact-size copy: reading past the input is caught.
  std::vector<std::uint8_t> chunk(data, data + size);
  processor.setStateInformation(chunk.data(), static_cast<int>(chunk.size()));
  juce::AudioBuffer<float> buffer(2, 32);
  for (int i = 0; i < 32; ++i) buffer.setSample(0, i, 0.25f), buffer.setSample(1, i, -0.25f);
  juce::MidiBuffer midi;
  {
    const juce::ScopedLock lock(processor.getCallbackLock());
    processor.processBlock(buffer, midi);
  }
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 32; ++i)
      if (!std::isfinite(buffer.getSample(c, i))) std::abort();
  juce::MemoryBlock written;
  processor.getStateInformation(written);
  const auto header = StateChunk::readHeader(static_cast<const std::uint8_t*>(written.getData()), written.getSize());
  if (!header) std::abort();
  const float level = processor.getOutputLevelValue();
  if (processor.getCurrentProgram() < 0 || processor.getCurrentProgram() > 127 || processor.getInputMode() < 0 ||
      processor.getInputMode() > 2 || !(level >= 0.0f && level <= 1.0f))
    std::abort();
  return 0;
}
