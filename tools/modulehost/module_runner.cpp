/*
 * Runs a WAV file through one effect: runModuleHost checks the command line, reads the input,
 * loads the module through FxInstance and creates the effect, then processAudio configures and
 * drives it block by block and runModuleHost writes the result. Before each block processAudio
 * publishes a play position with setSharedHostPosition, which the host callback answers from. The
 * shared rate is set before the effect is created so the module can see it during creation.
 */
#include "tools/modulehost/module_runner.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>

#include "plugin/core/graph/FxInstance.h"
#include "plugin/core/graph/SharedProcessing.h"

namespace yelt::modulehost {
namespace {

// An offline render plays from 0 at a steady tempo.
constexpr double kTempo = 120.0;

// A position frame samples in: at 44100 Hz, frame 88200 is 2 s, 2 * 120 / 60 = 4 quarter notes,
// and the last bar starts at floor(4 / 4) * 4 = 4.
SharedHostPosition positionAt(std::size_t frame, double rate) {
  SharedHostPosition position;
  position.bpm = kTempo;
  position.timeSigNumerator = 4;
  position.timeSigDenominator = 4;
  position.timeInSeconds = static_cast<double>(frame) / rate;
  position.ppqPosition = position.timeInSeconds * kTempo / 60.0;
  position.ppqPositionOfLastBarStart = std::floor(position.ppqPosition / 4.0) * 4.0;
  position.frameRate = 99;
  return position;
}

}  // namespace

bool processAudio(Y_TypeBase& effect, const common::WavAudio& input, const RunOptions& options, common::WavAudio& output,
                  std::string& error) {
  AEffect* record = effect.getAeffect();
  if (!(record->flags & effFlagsCanDoubleReplacing)) {
    error = "the module cannot process double precision";
    return false;
  }
  const std::int32_t inputs = record->numInputs;
  const std::int32_t outputs = record->numOutputs;
  // Inputs may number 0 to 64 and outputs 1 to 64; with 0 inputs the module gets an empty input
  // pointer array.
  if (inputs < 0 || outputs < 1 || inputs > 64 || outputs > 64) {
    error = "the module has an unusable channel count";
    return false;
  }
  for (const auto& setting : options.parameters) {
    // Every index is checked before any parameter is set, so a bad one leaves the effect
    // untouched.
    if (setting.index >= record->numParams) {
      error = "parameter " + std::to_string(setting.index) + " does not exist";
      return false;
    }
  }

  // A block size of 0 or less becomes 1.
  const std::int32_t blockSize = std::max<std::int32_t>(1, options.blockSize);
  setSharedSampleRate(input.sampleRate);
  setSharedBlockSize(blockSize);
  effect.setSampleRate(static_cast<float>(input.sampleRate));
  effect.setBlockSize(blockSize);
  for (const auto& setting : options.parameters) effect.setParameter(setting.index, setting.value);
  // resume comes after rate, block size and parameters, and suspend ends the run; with 0 frames
  // the loop never runs but both are still called.
  effect.resume();

  const std::size_t frames = input.frameCount();
  std::vector<std::vector<double>> in(static_cast<std::size_t>(inputs), std::vector<double>(blockSize));
  std::vector<std::vector<double>> out(static_cast<std::size_t>(outputs), std::vector<double>(blockSize));
  // The pointer arrays stay valid because in and out are never resized after this.
  std::vector<double*> inPointers, outPointers;
  for (auto& channel : in) inPointers.push_back(channel.data());
  for (auto& channel : out) outPointers.push_back(channel.data());

  output.sampleRate = input.sampleRate;
  output.channels.assign(static_cast<std::size_t>(outputs), std::vector<double>(frames));
  for (std::size_t start = 0; start < frames; start += static_cast<std::size_t>(blockSize)) {
    // The last block may be short: 1000 frames at 512 give blocks of 512 and 488.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(blockSize), frames - start);
    setSharedHostPosition(positionAt(start, input.sampleRate));
    for (std::size_t c = 0; c < in.size(); ++c) {
      // File channels beyond the module's inputs are never read.
      if (c < input.channels.size())
        std::copy_n(input.channels[c].begin() + static_cast<std::ptrdiff_t>(start), n, in[c].begin());
      else
        std::fill_n(in[c].begin(), n, 0.0);
    }
    effect.processDoubleReplacing(inPointers.data(), outPointers.data(), static_cast<std::int32_t>(n));
    for (std::size_t c = 0; c < out.size(); ++c)
      std::copy_n(out[c].begin(), n, output.channels[c].begin() + static_cast<std::ptrdiff_t>(start));
  }
  effect.suspend();
  return true;
}

int runModuleHost(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  if (argc < 4) {
    err << "usage: modulehost MODULE INPUT.wav OUTPUT.wav [INDEX=VALUE ...]\n"
           "  VALUE is a parameter value from 0 to 1\n";
    return 2;
  }
  RunOptions options;
  for (int i = 4; i < argc; ++i) {
    auto setting = parseParameterSetting(argv[i]);
    if (!setting) {
      err << "modulehost: bad parameter setting '" << argv[i] << "' (INDEX=VALUE, VALUE 0..1)\n";
      return 2;
    }
    options.parameters.push_back(*setting);
  }

  std::string error;
  common::WavAudio input;
  if (!common::readWavFile(argv[2], input, error)) {
    err << "modulehost: " << error << "\n";
    return 1;
  }
  // An absolute path: a bare name is a file in this folder, never one on the
  // library search path.
  std::error_code pathError;
  const std::filesystem::path modulePath = std::filesystem::absolute(argv[1], pathError);
  if (pathError || !std::filesystem::is_regular_file(modulePath)) {
    err << "modulehost: no module file " << argv[1] << "\n";
    return 1;
  }
  FxInstance library(modulePath);
  if (!library.hasEntry()) {
    err << "modulehost: " << argv[1] << " cannot be loaded or exports neither YTypeIF nor getinterface\n";
    return 1;
  }
  // The rate the module may ask for while it is created.
  setSharedSampleRate(input.sampleRate);
  Y_TypeBase* effect = library.createEffect();
  if (!effect) {
    err << "modulehost: " << argv[1] << " created no effect\n";
    return 1;
  }
  common::WavAudio output;
  const bool processed = processAudio(*effect, input, options, output, error);
  // Zeroed so the name is terminated even if the module writes nothing; it is read while the
  // effect is still open.
  char name[kVstMaxLabelLen + 1] = {};
  effect->getEffectName(name);
  // The effect is closed on both paths, before the processing result is looked at.
  FxInstance::closeEffect(effect);
  if (!processed) {
    err << "modulehost: " << error << "\n";
    return 1;
  }
  if (!common::writeWavFile(argv[3], output, error)) {
    err << "modulehost: " << error << "\n";
    return 1;
  }
  out << "modulehost: " << name << ": " << input.frameCount() << " frames at " << input.sampleRate << " Hz, "
      << output.channels.size() << " channel(s) written to " << argv[3] << "\n";
  return 0;
}

}  // namespace yelt::modulehost
