// A state chunk from the host, given to an initialised instance whose stages
// and patches run on the test modules and whose bank folder holds two banks
// (one named in plain ASCII, one with a two-byte character) beside a bank
// file whose name is not text: the instance must keep processing finite
// sound, and the chunk it writes back must hold every header field in its
// range, with a bank path that is text and names a listed bank.
//
// The instance, its home and its banks are made once; after each input the
// instance goes back to its first state (first bank, blank patches, stereo
// input, the initial level, program 0), so each input meets the same
// instance and leaves behind no more than it found: what an input builds is
// gone when it returns, and the fuzzer's leak check has nothing to re-run.
// Going back reads no bank file and builds no patch that is still blank:
// the instance's own manager and patches skip that repeated work.
// A set-up that fails aborts.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/support/fuzz_reached.h"
#include "plugin/core/foundation/YDialogs.h"
#include "plugin/core/foundation/YPlatformServices.h"
#include "plugin/core/foundation/YStrings.h"
#include "plugin/core/graph/DspLoader.h"
#include "plugin/core/processor/DspMain.h"
#include "plugin/core/processor/StateChunk.h"

namespace {

namespace fs = std::filesystem;

struct AnswerOk : YAlertResponder {
  bool answer(const juce::String&, bool) override { return true; }
};

// The install folder whose resources are the test modules.
struct TestInstall : YInstallPathSource {
  bool readInstallPath(juce::String& path) override {
    path = folder;
    return true;
  }
  juce::String folder;
};

// The banks' file names: the first is the one each input starts on.
constexpr const char* kFirstBank = "00000000";
constexpr const char* kTextBank = "B\xc3\xa4nk";        // "Bänk"
constexpr const char* kNotTextBank = "B\xe4nk.qvb";     // a Latin-1 byte

struct Instance {
  Instance() {
    char pattern[] = "/tmp/yelt-state-fuzz-XXXXXX";
    fuzz_support::require_set_up(mkdtemp(pattern) != nullptr, "no temporary home");
    home = pattern;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    unsetenv("YELT_MACHINE_ROOT");
    std::error_code ec;
    fs::create_directories(home / "install", ec);
    fuzz_support::require_set_up(!ec, "no install folder");
    fs::create_directory_symlink(YELT_TEST_MODULES_DIR, home / "install" / "resources", ec);
    fuzz_support::require_set_up(!ec, "no resources folder");
    install.folder = juce::String((home / "install").string());
    YPlatformServices::setInstallPathSource(&install);
    setAlertResponder(&ok);
    try {
      processor = std::make_unique<DspMain>();
    } catch (const std::exception& refused) {
      fuzz_support::require_set_up(false, refused.what());
    }
    fuzz_support::require_set_up(processor->ensureInitialised(), "the instance does not initialise");
    fuzz_support::require_set_up(processor->getInMaster() && processor->getInMaster()->hasModule(),
                                 "the stages have no modules");
    // Every module is loaded before the first input: none finds a type that
    // the next one would not, nor meets the loader's thread at work.
    DspLoader* loader = processDspLoader();
    fuzz_support::require_set_up(loader != nullptr, "no module loader");
    loader->waitForScan();
    // No editor and nobody pumps messages: the instance's messages are
    // dropped as they are posted instead of piling up.
    processor->getController()->stopMessages();
    makeBanks();
    processor->prepareToPlay(44100, kBlock);
    initialLevel = processor->getOutMaster()->getInitialValue(2);
    reset();
  }

  void makeBanks() {
    const fs::path banks = home / "banks";
    std::error_code ec;
    fs::create_directories(banks, ec);
    PatchManager& manager = processor->getPatchManager();
    fuzz_support::require_set_up(!ec && manager.setBankFolder(juce::String(banks.string())) && manager.createBank(),
                                 "no bank folder");
    const fs::path first = banks / (std::string(kFirstBank) + ".qvb");
    fs::copy_file(first, banks / (std::string(kTextBank) + ".qvb"), ec);
    if (!ec) fs::copy_file(first, banks / kNotTextBank, ec);
    fuzz_support::require_set_up(!ec && manager.scanBankFolder(), "no banks");
    fuzz_support::require_set_up(
        manager.getBankNames() == juce::StringArray(kFirstBank, juce::String::fromUTF8(kTextBank)),
        "the banks are not listed as made");
  }

  // Runs what the input posted to the message thread (alerts raised under
  // the instance's locks), up to a marker posted last: nothing piles up
  // between inputs, and no wait for an empty queue.
  void runPostedMessages() {
    bool reached = false;
    fuzz_support::require_set_up(juce::MessageManager::callAsync([&reached] { reached = true; }), "no message queue");
    while (!reached) juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
  }

  // Back to the first state, as a fresh instance on this folder starts.
  void reset() {
    PatchManager& manager = processor->getPatchManager();
    if (manager.getCurrentBank() != 0 && !manager.selectBank(0)) std::abort();
    processor->clearWorkingPatch(0);
    processor->clearWorkingPatch(1);
    processor->selectWorkingPatch(0);
    processor->setInputMode(2);
    processor->setOutputLevelValue(initialLevel);
    processor->setCurrentProgramNumber(0);
    processor->setPatchEdited(false);
    runPostedMessages();
  }

  ~Instance() {
    processor.reset();
    setAlertResponder(nullptr);
    YPlatformServices::setInstallPathSource(nullptr);
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  static constexpr int kBlock = 32;
  fs::path home;
  // This thread is the message thread: posted alerts reach the responder
  // when runPostedMessages runs them.
  juce::ScopedJuceInitialiser_GUI juce;
  AnswerOk ok;
  TestInstall install;
  std::unique_ptr<DspMain> processor;
  float initialLevel = 0.0f;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Instance instance;
  DspMain& processor = *instance.processor;
  // An exact-size copy: reading past the input is caught.
  std::vector<std::uint8_t> chunk(data, data + size);
  fuzz_support::reached();
  processor.setStateInformation(chunk.data(), static_cast<int>(chunk.size()));
  juce::AudioBuffer<float> buffer(2, Instance::kBlock);
  for (int i = 0; i < Instance::kBlock; ++i) buffer.setSample(0, i, 0.25f), buffer.setSample(1, i, -0.25f);
  juce::MidiBuffer midi;
  {
    const juce::ScopedLock lock(processor.getCallbackLock());
    processor.processBlock(buffer, midi);
  }
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < Instance::kBlock; ++i)
      if (!std::isfinite(buffer.getSample(c, i))) std::abort();
  juce::MemoryBlock written;
  processor.getStateInformation(written);
  const auto header = StateChunk::readHeader(static_cast<const std::uint8_t*>(written.getData()), written.getSize());
  if (!header) std::abort();
  const float level = processor.getOutputLevelValue();
  if (processor.getCurrentProgram() < 0 || processor.getCurrentProgram() > 127 || processor.getInputMode() < 0 ||
      processor.getInputMode() > 2 || !(level >= 0.0f && level <= 1.0f))
    std::abort();
  // The bank written back is one of the listed ones, by a path that is text.
  const std::optional<juce::String> path = fileNameText(header->bankPath.data(), header->bankPath.size());
  if (!path || !processor.getPatchManager().getBankNames().contains(juce::File(*path).getFileNameWithoutExtension()))
    std::abort();
  instance.reset();
  return 0;
}
