// Runs audio through one module effect and the modulehost command line.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tools/modulehost/parameter_args.h"
#include "tools/modulehost/wav_file.h"

class Y_TypeBase;

namespace yelt::modulehost {

struct RunOptions {
  std::int32_t blockSize = 512;
  std::vector<ParameterSetting> parameters;
};

// Sets rate, block size and parameters, then processes `input` block by block
// through processDoubleReplacing. Module inputs beyond the file's channels get
// silence; the output has one channel per module output.
bool processAudio(Y_TypeBase& effect, const WavAudio& input, const RunOptions& options, WavAudio& output,
                  std::string& error);

// modulehost MODULE INPUT.wav OUTPUT.wav [INDEX=VALUE ...]; returns the exit code.
int runModuleHost(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace yelt::modulehost
