// Helpers for tests of the octave divider.
#pragma once

#include <cmath>
#include <vector>

#include "modules/octave/octave.h"

namespace octave_test {

inline VstIntPtr testHost(AEffect*, int opcode, int, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

// Runs `input` through the effect as one block (in place when asked).
inline std::vector<double> run(Octave& effect, std::vector<double> input) {
  std::vector<double> output(input.size());
  double* in = input.data();
  double* out = output.data();
  effect.processDoubleReplacing(&in, &out, static_cast<VstInt32>(input.size()));
  return output;
}

// A plucked string: decaying harmonics of `frequency`.
inline std::vector<double> pluckedTone(double frequency, double rate, double seconds) {
  std::vector<double> tone(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < tone.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    double v = 0.0;
    for (int k = 1; k <= 8; ++k) v += (0.5 / k) * std::exp(-t * (1.5 + 0.8 * k)) * std::sin(2 * M_PI * frequency * k * t);
    tone[i] = 0.6 * v;
  }
  return tone;
}

// Level of `frequency` in `signal[from, to)` through a Hann-windowed Goertzel, in dB.
inline double bandLevelDb(const std::vector<double>& signal, double rate, double frequency, std::size_t from,
                          std::size_t to) {
  const double w = 2.0 * M_PI * frequency / rate;
  const double coefficient = 2.0 * std::cos(w);
  const std::size_t n = to - from;
  double s1 = 0.0, s2 = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n));
    const double s0 = window * signal[from + i] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  return 10.0 * std::log10(power / static_cast<double>(n * n) + 1e-30);
}

}  // namespace octave_test
