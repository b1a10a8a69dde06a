// The octave divider's four filter banks, in processing order.
#pragma once

#include <cstdint>

#include "modules/octave/iir_filter.h"

// One filter's design input: an IIRFilter type constant, frequency, Q and gain in dB, combined
// with the rate by designedFilter.
struct FilterSettings {
  std::int16_t type;
  double frequency, q, gainDb;
};

// The five identical resonant low-passes run in series, so their slopes add.
inline constexpr FilterSettings kInputBank[6] = {
    {IIRFilter::highPass1, 10, 1.1, 0},         {IIRFilter::resonantLowPass, 1450, 1.1, 0},
    {IIRFilter::resonantLowPass, 1450, 1.1, 0}, {IIRFilter::resonantLowPass, 1450, 1.1, 0},
    {IIRFilter::resonantLowPass, 1450, 1.1, 0}, {IIRFilter::resonantLowPass, 1450, 1.1, 0},
};
inline constexpr FilterSettings kOneOctaveBank[4] = {
    {IIRFilter::onePoleLowPass, 360, 1.0, 0},
    {IIRFilter::peaking, 90, 0.9, 6},
    {IIRFilter::lowPass1, 570, 1.0, 0},
    {IIRFilter::highPass1, 10, 1.0, 0},
};
// The two-octave path repeats a one-pole low-pass at half the frequency used by the one-octave
// path.
inline constexpr FilterSettings kTwoOctaveBank[3] = {
    {IIRFilter::onePoleLowPass, 180, 1.0, 0},
    {IIRFilter::onePoleLowPass, 180, 1.0, 0},
    {IIRFilter::peaking, 50, 0.9, 6},
};
inline constexpr FilterSettings kOutputBank[1] = {{IIRFilter::lowPass1, 5500, 1.0, 0}};

// A filter designed from `settings` for `rate`, its state cleared.
inline IIRFilter designedFilter(const FilterSettings& settings, double rate) {
  IIRFilter filter;
  // The two fields after frequency go in as 0.0.
  FilterDesign design{settings.type, settings.frequency, 0.0, 0.0, settings.q, settings.gainDb, rate};
  designFilter(filter, design);
  return filter;
}
