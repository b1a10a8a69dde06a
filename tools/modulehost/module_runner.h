// Runs audio through one module effect, and the modulehost command line. The
// module is loaded, created and answered exactly as the plug-in does it
// (FxInstance and its host callback); the tool fills the process-wide
// processing values that callback reads. One thread.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "common/wav_file.h"
#include "tools/modulehost/parameter_args.h"

class Y_TypeBase;

namespace yelt::modulehost {

struct RunOptions {
  std::int32_t blockSize = 512;
  std::vector<ParameterSetting> parameters;
};

// Sets rate, block size and parameters, then processes `input` block by block
// through processDoubleReplacing, telling the host callback the play position
// of each block (120 bpm, 4/4, from 0). Module inputs beyond the file's
// channels get silence; the output has one channel per module output.
bool processAudio(Y_TypeBase& effect, const common::WavAudio& input, const RunOptions& options,
                  common::WavAudio& output, std::string& error);

// modulehost MODULE INPUT.wav OUTPUT.wav [INDEX=VALUE ...]; returns the exit code.
int runModuleHost(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace yelt::modulehost
