// A first- or second-order recursive filter and its designer: thirteen
// numbered designs and a default one-pole low-pass, bilinear with prewarping.
#pragma once

#include <cstdint>

// The designer's input; designFilter writes corrected values back.
struct FilterDesign {
  std::int16_t type = 0;  // 0..12; anything else selects the one-pole low-pass
  double frequency = 0.0; // corner, centre or shelf frequency in Hz
  double lowEdge = 0.0;   // band edges in Hz (designs 4 and 5)
  double highEdge = 0.0;
  double q = 1.0;         // quality factor (designs 6 to 10)
  double gainDb = 0.0;    // gain in dB (designs 10 to 12)
  double sampleRate = 44100.0;
};

class IIRFilter {
public:
  enum Design : std::int16_t {
    lowPass1 = 0,
    highPass1 = 1,
    butterworthLowPass = 2,
    butterworthHighPass = 3,
    bandPass = 4,
    bandStop = 5,
    resonantLowPass = 6,
    resonantHighPass = 7,
    peakBandPass = 8,
    notch = 9,
    peaking = 10,
    lowShelf = 11,
    highShelf = 12,
    onePoleLowPass = 13,
  };

  double process(double x) {
    if (form == 0) {
      // One-pole form: a1 is the input weight, b0 the pole.
      double y = a1 * x + b0 * z1;
      z1 = y;
      return y;
    }
    // Transposed direct form II; a1 and a2 enter with a plus sign.
    double y = b0 * x + z1;
    z1 = a1 * y + b1 * x + z2;
    z2 = a2 * y + b2 * x;
    return y;
  }

  double a1 = 0.0, a2 = 0.0;
  double b0 = 0.0, b1 = 0.0, b2 = 0.0;
  double z1 = 0.0, z2 = 0.0;
  double pi = 3.141592653589794;
  std::int16_t type = 0;
  std::int16_t previousType = -1;
  std::int32_t form = 0;  // 0 one-pole form, otherwise biquad
};

// Designs `filter` from `design`. The state survives a redesign of the same
// type and is cleared when the type changes.
void designFilter(IIRFilter& filter, FilterDesign& design);
