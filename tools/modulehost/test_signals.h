// Test signals and their measurement, shared by tests and the demo.
#pragma once

#include <cstddef>
#include <vector>

namespace yelt::modulehost {

// A plucked string: eight decaying harmonics of `frequency`, peak below 1.
std::vector<double> pluckedTone(double frequency, double rate, double seconds);

// Level of `frequency` in signal[from, to) through a Hann-windowed Goertzel
// filter, in dB (a full-scale sine reads about -12 dB).
double bandLevelDb(const std::vector<double>& signal, double rate, double frequency, std::size_t from, std::size_t to);

}  // namespace yelt::modulehost
