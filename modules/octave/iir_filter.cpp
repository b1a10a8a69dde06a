/*
 * Turns a FilterDesign into coefficients for IIRFilter::process. designFilter clamps q and
 * frequency, prewarps frequency and band edges with tan(pi f / fs), then uses a biquad design for
 * types 0 to 12 or the one-pole low-pass for any other type. Every biquad design starts from
 * zeroed coefficients, so the first-order ones run through the biquad form with b2 and a2 at 0.
 * The feedback coefficients are stored with the sign that process() adds.
 */
#include "modules/octave/iir_filter.h"

#include <cmath>

namespace {

constexpr double kSqrt2 = 1.4142135623730951;

void clearCoefficients(IIRFilter& f) {
  f.a1 = f.a2 = f.b0 = f.b1 = f.b2 = 0.0;
  f.form = 1;
}

void designBiquad(IIRFilter& f, const FilterDesign& d, double S, double L, double H) {
  const double U = S * S;
  const double G = d.gainDb;
  const double Q = d.q;
  clearCoefficients(f);
  switch (d.type) {
    case IIRFilter::lowPass1: {
      // Worked example at 44100 Hz and 11025 Hz: S = tan(pi/4) = 1, Y = 0.5, b0 = b1 = 0.5 and a1
      // = 0, which averages two samples.
      double Y = 1.0 / (1.0 + S);
      f.b0 = f.b1 = S * Y;
      f.a1 = (1.0 - S) * Y;
      break;
    }
    case IIRFilter::highPass1: {
      double Y = 1.0 / (1.0 + S);
      f.b0 = Y;
      f.b1 = -Y;
      f.a1 = (1.0 - S) * Y;
      break;
    }
    case IIRFilter::butterworthLowPass:
    case IIRFilter::butterworthHighPass: {
      // With S = 1: V is about 3.414, b0 = b2 = 0.293, b1 = 0.586, a1 = 0 and a2 = -0.172. The b
      // sum of 1.172 over 1 - a1 - a2 = 1.172 gives a DC gain of 1.
      double V = 1.0 + kSqrt2 * S + U;
      if (d.type == IIRFilter::butterworthLowPass) {
        f.b0 = f.b2 = U / V;
        f.b1 = 2.0 * U / V;
      } else {
        f.b0 = f.b2 = 1.0 / V;
        f.b1 = -2.0 / V;
      }
      f.a1 = 2.0 * (1.0 - U) / V;
      f.a2 = -(1.0 - kSqrt2 * S + U) / V;
      break;
    }
    case IIRFilter::bandPass:
    case IIRFilter::bandStop: {
      // Band designs use only the prewarped edges L and H; the design's frequency plays no part.
      double D = 1.0 / (1.0 + H - L + H * L);
      if (d.type == IIRFilter::bandPass) {
        f.b0 = (H - L) * D;
        f.b2 = -(H - L) * D;
      } else {
        f.b0 = f.b2 = (H * L + 1.0) * D;
        f.b1 = 2.0 * (H * L - 1.0) * D;
      }
      f.a1 = -2.0 * (H * L - 1.0) * D;
      f.a2 = -((H + 1.0) * L + 1.0 - H) * D;
      break;
    }
    case IIRFilter::resonantLowPass:
    case IIRFilter::resonantHighPass: {
      // Q divides the Butterworth damping term, so Q = 1 gives exactly the Butterworth
      // coefficients above.
      double c = kSqrt2 * S / Q;
      double B = 1.0 / (1.0 + c + U);
      if (d.type == IIRFilter::resonantLowPass) {
        f.b0 = f.b2 = B * U;
        f.b1 = 2.0 * B * U;
        f.a1 = 2.0 * B - 2.0 * B * U;
      } else {
        f.b0 = f.b2 = B;
        f.b1 = -2.0 * B;
        f.a1 = -2.0 * B * (U - 1.0);
      }
      f.a2 = -(1.0 - c + U) * B;
      break;
    }
    case IIRFilter::peakBandPass: {
      double k = S / Q;
      double B = 1.0 / (1.0 + k + U);
      f.b0 = k * B;
      f.b2 = -k * B;
      f.a1 = -2.0 * (U - 1.0) * B;
      f.a2 = -(1.0 - k + U) * B;
      break;
    }
    case IIRFilter::notch: {
      double k = S / Q;
      double B = 1.0 / (1.0 + k + U);
      f.b0 = f.b2 = (U + 1.0) * B;
      f.b1 = 2.0 * (U - 1.0) * B;
      f.a1 = -2.0 * (U - 1.0) * B;
      f.a2 = (k - U - 1.0) * B;
      break;
    }
    case IIRFilter::peaking: {
      double k = S / Q;
      // A boost puts A into the numerator and a cut puts it into the denominator. At 0 dB, A is 1
      // and the numerator equals the denominator, a flat response.
      if (G > 0.0) {
        double A = std::pow(10.0, G * 0.05);
        double B = 1.0 / (1.0 + k + U);
        f.b0 = (1.0 + A * k + U) * B;
        f.b1 = 2.0 * (U - 1.0) * B;
        f.b2 = (1.0 - A * k + U) * B;
        f.a2 = -(1.0 - k + U) * B;
      } else {
        double A = std::pow(10.0, G * -0.05);
        double B = 1.0 / (1.0 + A * k + U);
        f.b0 = (1.0 + k + U) * B;
        f.b1 = 2.0 * (U - 1.0) * B;
        f.b2 = (1.0 - k + U) * B;
        f.a2 = -(1.0 - A * k + U) * B;
      }
      // Both branches share the term 2(U-1)B, so a1 is simply -b1.
      f.a1 = -f.b1;
      break;
    }
    case IIRFilter::lowShelf: {
      // J is the linear gain: the DC gain works out to (2SJ Y)/(2S Y) = J and the gain at half the
      // rate to 1. For example, 6 dB gives about 1.995.
      double J = std::pow(10.0, G * 0.05);
      double Y = 1.0 / (1.0 + S);
      f.b0 = (S * J + 1.0) * Y;
      f.b1 = (S * J - 1.0) * Y;
      f.a1 = (1.0 - S) * Y;
      break;
    }
    case IIRFilter::highShelf: {
      // 1/K is the linear gain at half the rate, while the DC gain stays 1.
      double K = std::pow(10.0, G * -0.05);
      double Y = 1.0 / (1.0 + S);
      f.b0 = (1.0 / K + S) * Y;
      f.b1 = (S - 1.0 / K) * Y;
      f.a1 = (1.0 - S) * Y;
      break;
    }
    default: break;
  }
}

void designOnePole(IIRFilter& f, const FilterDesign& d) {
  const double c = std::cos(2.0 * f.pi * d.frequency / d.sampleRate);
  const double g = 0.5011872337;  // -3 dB in power
  // The input weight 1 - p and the pole p give unity gain at DC for any p.
  const double p = -(std::sqrt(((c + 1.0) * g - 2.0) * (c - 1.0) * g) + (c * g - 1.0)) * 2.0047602378295424;
  f.a1 = 1.0 - p;
  f.a2 = f.b1 = f.b2 = 0.0;
  f.b0 = p;
  f.form = 0;
}

}  // namespace

void designFilter(IIRFilter& filter, FilterDesign& design) {
  filter.type = design.type;

  // The corrections are written back into design, so callers see the values actually used.
  if (design.q <= 0.0) design.q = 1.0;
  if (design.frequency <= 0.0) design.frequency = 20.0;
  // Deliberate: a frequency at or above half the rate is designed at exactly
  // half the rate, where tan() is evaluated at pi/2 (huge but finite).
  if (design.frequency > design.sampleRate / 2.0) design.frequency = design.sampleRate / 2.0;

  const double fs = design.sampleRate;
  const double S = std::tan(filter.pi * design.frequency / fs);
  const double L = std::tan(filter.pi * design.lowEdge / fs);
  const double H = std::tan(filter.pi * design.highEdge / fs);

  if (design.type >= IIRFilter::lowPass1 && design.type <= IIRFilter::highShelf)
    designBiquad(filter, design, S, L, H);
  else
    designOnePole(filter, design);

  // previousType starts at -1, so the first design always clears the state.
  if (filter.type != filter.previousType) filter.z1 = filter.z2 = 0.0;
  filter.previousType = filter.type;
}
