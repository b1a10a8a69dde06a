/*
 * Checks filter design and the filter recursion against closed-form answers at a fixed 48 kHz.
 * designed() fills a FilterDesign, and responseDb() evaluates the resulting coefficients on the
 * unit circle. Two coefficient forms exist: form 0 is a one-pole where a1 scales the input and b0
 * is the feedback, and every other form is a biquad whose feedback terms a1 and a2 are added.
 * Further tests show that designFilter rewrites out-of-range q and frequency in the record it is
 * given, and that filter state survives a redesign of the same type but is cleared by a change of
 * type.
 */
#include "modules/octave/iir_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cctype>
#include <complex>
#include <string>
#include <vector>

namespace {

// Design and evaluation share this rate, so a probe frequency maps to the same angle the design
// used.
constexpr double kFilterRate = 48000.0;
// This is 10·log10(0.5), the half-power level expected at a cutoff or band edge.
constexpr double kHalfPowerDb = -3.0103;

// The arguments are reordered for FilterDesign, whose field order is type, frequency, lowEdge,
// highEdge, q, gainDb, rate.
IIRFilter designed(std::int16_t type, double frequency, double q = 1.0, double gainDb = 0.0, double lowEdge = 0.0,
                   double highEdge = 0.0) {
  IIRFilter filter;
  FilterDesign design{type, frequency, lowEdge, highEdge, q, gainDb, kFilterRate};
  designFilter(filter, design);
  return filter;
}

// Magnitude of the filter's transfer function at `frequency`, in dB.
double responseDb(const IIRFilter& f, double frequency) {
  // Frequency 0 gives z1 = 1 (the DC gain), 12 kHz gives -i, and 24 kHz, half the rate, gives -1.
  const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * frequency / kFilterRate);  // z^-1
  std::complex<double> h;
  // One-pole: H = a1 / (1 - b0·z^-1), so the gain at 0 Hz is a1 / (1 - b0), which is exactly 1
  // when a1 + b0 = 1.
  if (f.form == 0)
    h = f.a1 / (1.0 - f.b0 * z1);
  else
    h = (f.b0 + f.b1 * z1 + f.b2 * z1 * z1) / (1.0 - f.a1 * z1 - f.a2 * z1 * z1);
  return 20.0 * std::log10(std::abs(h));
}

// lowEdge and highEdge are used only by the band-pass and band-stop cases (types 4 and 5), and
// every other case passes 0.
struct ResponseCase {
  const char* what;
  std::int16_t type;
  double frequency, q, gainDb, lowEdge, highEdge;
  double probe;       // frequency at which the response is checked
  double expectedDb;
};

class DesignResponse : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(DesignResponse, MatchesClosedForm) {
  const ResponseCase& c = GetParam();
  IIRFilter filter = designed(c.type, c.frequency, c.q, c.gainDb, c.lowEdge, c.highEdge);
  // The tolerance is 0.01 dB.
  EXPECT_NEAR(responseDb(filter, c.probe), c.expectedDb, 0.01) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Designs, DesignResponse,
    ::testing::Values(
        ResponseCase{"first-order low-pass corner", 0, 1000, 1, 0, 0, 0, 1000, kHalfPowerDb},
        ResponseCase{"first-order low-pass passband", 0, 1000, 1, 0, 0, 0, 5, 0.0},
        ResponseCase{"first-order high-pass corner", 1, 1000, 1, 0, 0, 0, 1000, kHalfPowerDb},
        ResponseCase{"Butterworth low-pass corner", 2, 2000, 5, 0, 0, 0, 2000, kHalfPowerDb},
        ResponseCase{"Butterworth high-pass corner", 3, 2000, 5, 0, 0, 0, 2000, kHalfPowerDb},
        ResponseCase{"band-pass lower edge", 4, 1000, 1, 0, 500, 2000, 500, kHalfPowerDb},
        ResponseCase{"band-pass upper edge", 4, 1000, 1, 0, 500, 2000, 2000, kHalfPowerDb},
        ResponseCase{"band-stop lower edge", 5, 1000, 1, 0, 500, 2000, 500, kHalfPowerDb},
        ResponseCase{"band-stop upper edge", 5, 1000, 1, 0, 500, 2000, 2000, kHalfPowerDb},
        ResponseCase{"resonant low-pass Q 1 is Butterworth", 6, 1450, 1.0, 0, 0, 0, 1450, kHalfPowerDb},
        ResponseCase{"resonant low-pass Q 2 peaks at f", 6, 1450, 2.0, 0, 0, 0, 1450, 3.0103},
        ResponseCase{"resonant high-pass Q 1", 7, 1450, 1.0, 0, 0, 0, 1450, kHalfPowerDb},
        ResponseCase{"band-pass 0 dB peak", 8, 3000, 2.0, 0, 0, 0, 3000, 0.0},
        ResponseCase{"peaking boost at f", 10, 90, 0.9, 6, 0, 0, 90, 6.0},
        ResponseCase{"peaking cut at f", 10, 500, 0.9, -9, 0, 0, 500, -9.0},
        ResponseCase{"peaking far from f", 10, 500, 0.9, 6, 0, 0, 20000, 0.0},
        ResponseCase{"flat peaking at 0 dB", 10, 500, 0.9, 0, 0, 0, 500, 0.0},
        ResponseCase{"flat peaking at 0 dB elsewhere", 10, 500, 0.9, 0, 0, 0, 7000, 0.0},
        ResponseCase{"low shelf at 0 Hz", 11, 300, 1, 6, 0, 0, 0, 6.0},
        ResponseCase{"low shelf at half the rate", 11, 300, 1, 6, 0, 0, kFilterRate / 2, 0.0},
        ResponseCase{"high shelf at 0 Hz", 12, 3000, 1, -6, 0, 0, 0, 0.0},
        ResponseCase{"high shelf at half the rate", 12, 3000, 1, -6, 0, 0, kFilterRate / 2, -6.0},
        ResponseCase{"one-pole low-pass corner", 13, 360, 1, 0, 0, 0, 360, -3.0},
        ResponseCase{"negative type is the one-pole low-pass", -1, 180, 1, 0, 0, 0, 180, -3.0},
        ResponseCase{"one-pole passband", 13, 360, 1, 0, 0, 0, 1, 0.0}),
    [](const ::testing::TestParamInfo<ResponseCase>& info) {
      // Test names may hold only letters, digits and underscores, so "band-pass lower edge"
      // becomes band_pass_lower_edge.
      std::string name = info.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// The notch must fall below -120 dB at its own frequency while staying within 0.01 dB of flat at
// 10 Hz.
TEST(IIRFilter, NotchRemovesItsFrequency) {
  IIRFilter filter = designed(IIRFilter::notch, 1000, 2.0);
  EXPECT_LT(responseDb(filter, 1000), -120.0);
  EXPECT_NEAR(responseDb(filter, 10), 0.0, 0.01);
}

// Types 13, -5 and 200 all come out as form 0 with unity gain at 0 Hz, while lowPass1, despite its
// name, uses the biquad form.
TEST(IIRFilter, OnePoleDesignsUseTheOnePoleForm) {
  for (std::int16_t type : {std::int16_t{13}, std::int16_t{-5}, std::int16_t{200}}) {
    IIRFilter filter = designed(type, 360);
    EXPECT_EQ(filter.form, 0) << type;
    EXPECT_DOUBLE_EQ(filter.a1 + filter.b0, 1.0) << type;  // unity gain at 0 Hz
  }
  EXPECT_NE(designed(IIRFilter::lowPass1, 360).form, 0);
}

// The recursion follows the difference equation of each form.
TEST(IIRFilter, ProcessFollowsTheDifferenceEquation) {
  // Type 13 covers form 0, and types 6 and 10 cover the biquad form. The shadow history is fed the
  // filter's own outputs, so each step is checked alone and errors do not compound.
  for (std::int16_t type : {std::int16_t{6}, std::int16_t{10}, std::int16_t{13}}) {
    IIRFilter filter = designed(type, 900, 1.3, 4.0);
    const std::vector<double> x = {1.0, -0.5, 0.25, 0.0, 0.75, -1.0, 0.3, 0.0, 0.0, 0.1};
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double in : x) {
      double expected = filter.form == 0 ? filter.a1 * in + filter.b0 * y1
                                         : filter.b0 * in + filter.b1 * x1 + filter.b2 * x2 + filter.a1 * y1 + filter.a2 * y2;
      double y = filter.process(in);
      EXPECT_NEAR(y, expected, 1e-12) << type;
      x2 = x1;
      x1 = in;
      y2 = y1;
      y1 = y;
    }
  }
}

// The initializer sets lowEdge 7, highEdge 9 and q -2. Design resets the invalid q to 1 in the
// caller's record and leaves the edges as given.
TEST(IIRFilter, DesignCorrectsTheRecord) {
  IIRFilter filter;
  FilterDesign design{IIRFilter::resonantLowPass, 1000, 7, 9, -2.0, 0, kFilterRate};
  designFilter(filter, design);
  EXPECT_EQ(design.q, 1.0);
  EXPECT_EQ(design.lowEdge, 7.0);  // edges stay as given
  EXPECT_EQ(design.highEdge, 9.0);

  // A frequency of zero or below is raised to 20 Hz.
  design.frequency = 0.0;
  designFilter(filter, design);
  EXPECT_EQ(design.frequency, 20.0);
  design.frequency = -50.0;
  designFilter(filter, design);
  EXPECT_EQ(design.frequency, 20.0);

  // The full 48 kHz rate is lowered to 24000 Hz, half the rate.
  design.frequency = kFilterRate;
  designFilter(filter, design);
  EXPECT_EQ(design.frequency, kFilterRate / 2);
  // At exactly half the rate tan() is evaluated at pi/2: huge but finite.
  for (double c : {filter.a1, filter.a2, filter.b0, filter.b1, filter.b2}) EXPECT_TRUE(std::isfinite(c));
}

// A redesign of the same type keeps z1 and z2 even when its frequency and gain change. A different
// type zeroes them and records the new type.
TEST(IIRFilter, StateSurvivesTheSameDesignAndClearsForAnother) {
  IIRFilter filter = designed(IIRFilter::peaking, 90, 0.9, 6);
  EXPECT_EQ(filter.previousType, IIRFilter::peaking);
  // The inputs cycle through -1, 0 and 1 so the state is non-zero before the redesigns.
  for (int i = 0; i < 10; ++i) filter.process(i % 3 - 1.0);
  const double z1 = filter.z1, z2 = filter.z2;
  ASSERT_NE(z1, 0.0);

  FilterDesign same{IIRFilter::peaking, 120, 0, 0, 0.9, 3, kFilterRate};
  designFilter(filter, same);
  EXPECT_EQ(filter.z1, z1);
  EXPECT_EQ(filter.z2, z2);

  FilterDesign other{IIRFilter::lowPass1, 120, 0, 0, 1, 0, kFilterRate};
  designFilter(filter, other);
  EXPECT_EQ(filter.z1, 0.0);
  EXPECT_EQ(filter.z2, 0.0);
  EXPECT_EQ(filter.type, IIRFilter::lowPass1);
}

// previousType starts at -1, so the first design always counts as a change of type, and with zero
// coefficients the output is 0. The pi member is compared exactly with the literal given here.
TEST(IIRFilter, NewFilterIsEmpty) {
  IIRFilter filter;
  EXPECT_EQ(filter.previousType, -1);
  EXPECT_EQ(filter.process(1.0), 0.0);
  EXPECT_EQ(filter.pi, 3.141592653589794);
}

}  // namespace
