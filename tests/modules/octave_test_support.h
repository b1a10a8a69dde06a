// Helpers for tests of the octave divider.
#pragma once

#include <vector>

#include "modules/octave/octave.h"
#include "common/test_signals.h"

namespace octave_test {

inline VstIntPtr testHost(AEffect*, int opcode, int, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

// Runs `input` through the effect as one block.
inline std::vector<double> run(Octave& effect, std::vector<double> input) {
  std::vector<double> output(input.size());
  double* in = input.data();
  double* out = output.data();
  effect.processDoubleReplacing(&in, &out, static_cast<VstInt32>(input.size()));
  return output;
}

using common::pluckedTone;

}  // namespace octave_test
