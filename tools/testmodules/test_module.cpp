// One source for the family of stand-in effect modules that the plug-in's
// fixed stages and tests load. YELT_TEST_MODULE_NAME picks the library's row
// of the kinds table; the build defines the matching export flavour.
#include <algorithm>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include <immintrin.h>

#include "modules/octave/module_export.h"
#include "tools/testmodules/pitch_detector.h"
#include "tools/testmodules/test_module_kinds.h"

#ifndef YELT_TEST_MODULE_NAME
#error "YELT_TEST_MODULE_NAME must name the module's row"
#endif

namespace {

using testmodules::Exports;
using testmodules::Properties;
using testmodules::Work;

constexpr int kRow = testmodules::findKind(YELT_TEST_MODULE_NAME);
static_assert(kRow >= 0, "the module has no row in the kinds table");
constexpr testmodules::Kind kKind = testmodules::kKinds[kRow];

constexpr VstInt32 kMaxParams = 40;
constexpr int kTunerNotes = 12;
constexpr double kDefaultLoadMs = 20.0;

// The largest magnitude from sample i on, folded into peak. A NaN never wins
// a compare, as in the vector loops.
double scalarPeak(const double* samples, VstInt32 i, VstInt32 n, double peak) {
  for (; i < n; ++i) {
    const double magnitude = std::fabs(samples[i]);
    peak = magnitude > peak ? magnitude : peak;
  }
  return peak;
}

struct Peaks {
  double first = 0.0, second = 0.0;
};

// Both channels in one pass, with two independent running maxima each: one
// chain of compares would wait on each sample in turn, and a level should
// cost little next to a stage's work. max(magnitude, lane) answers the lane
// when the magnitude is NaN.
Peaks narrowPeaks(const double* first, const double* second, VstInt32 n) {
  const __m128d magnitudeMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
  __m128d a0 = _mm_setzero_pd(), a1 = a0, b0 = a0, b1 = a0;
  VstInt32 i = 0;
  for (; i + 4 <= n; i += 4) {
    a0 = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(first + i), magnitudeMask), a0);
    a1 = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(first + i + 2), magnitudeMask), a1);
    b0 = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(second + i), magnitudeMask), b0);
    b1 = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(second + i + 2), magnitudeMask), b1);
  }
  const __m128d a = _mm_max_pd(a0, a1), b = _mm_max_pd(b0, b1);
  return {scalarPeak(first, i, n, std::max(_mm_cvtsd_f64(a), _mm_cvtsd_f64(_mm_unpackhi_pd(a, a)))),
          scalarPeak(second, i, n, std::max(_mm_cvtsd_f64(b), _mm_cvtsd_f64(_mm_unpackhi_pd(b, b))))};
}

// The same with four samples a lane, where the processor has them.
__attribute__((target("avx"))) Peaks widePeaks(const double* first, const double* second, VstInt32 n) {
  const __m256d magnitudeMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
  __m256d a0 = _mm256_setzero_pd(), a1 = a0, b0 = a0, b1 = a0;
  VstInt32 i = 0;
  for (; i + 8 <= n; i += 8) {
    a0 = _mm256_max_pd(_mm256_and_pd(_mm256_loadu_pd(first + i), magnitudeMask), a0);
    a1 = _mm256_max_pd(_mm256_and_pd(_mm256_loadu_pd(first + i + 4), magnitudeMask), a1);
    b0 = _mm256_max_pd(_mm256_and_pd(_mm256_loadu_pd(second + i), magnitudeMask), b0);
    b1 = _mm256_max_pd(_mm256_and_pd(_mm256_loadu_pd(second + i + 4), magnitudeMask), b1);
  }
  const __m256d a4 = _mm256_max_pd(a0, a1), b4 = _mm256_max_pd(b0, b1);
  const __m128d a = _mm_max_pd(_mm256_castpd256_pd128(a4), _mm256_extractf128_pd(a4, 1));
  const __m128d b = _mm_max_pd(_mm256_castpd256_pd128(b4), _mm256_extractf128_pd(b4, 1));
  return {scalarPeak(first, i, n, std::max(_mm_cvtsd_f64(a), _mm_cvtsd_f64(_mm_unpackhi_pd(a, a)))),
          scalarPeak(second, i, n, std::max(_mm_cvtsd_f64(b), _mm_cvtsd_f64(_mm_unpackhi_pd(b, b))))};
}

bool hasWideVectors() {
  __builtin_cpu_init();  // may run before the library's other constructors
  return __builtin_cpu_supports("avx");
}
const bool kWideVectors = hasWideVectors();

// A level as the stages capture it: at most 1.
float levelOf(double peak) { return static_cast<float>(std::min(peak, 1.0)); }

Peaks peaksOf(const double* first, const double* second, VstInt32 n) {
  return kWideVectors ? widePeaks(first, second, n) : narrowPeaks(first, second, n);
}

// In place there is nothing to copy.
void copyChannel(const double* in, double* out, VstInt32 n) {
  if (in != out) std::copy(in, in + n, out);
}

float supportedRate(float hostRate) {
  for (float rate : testmodules::kSupportedRates)
    if (hostRate == rate) return rate;
  return 44100.0f;
}

// Linear interpolation between blocks: `position` is where the next output
// sample lies, in input samples from the start of the next block (-1 is the
// last sample of the previous block).
class Resampler {
public:
  // Answers the number of samples written: about n / step, at most capacity.
  int run(const double* in, double* out, int n, double step, int channel, int capacity) {
    double position = positions[channel];
    // At one step per sample from a whole position every output is an input
    // sample: the same values, without interpolating.
    if (step == 1.0 && position == -1.0 && n > 0 && capacity >= n) {
      out[0] = previous[channel];
      std::copy(in, in + n - 1, out + 1);
      previous[channel] = in[n - 1];
      return n;
    }
    int produced = 0;
    while (n > 0 && position < n - 1 && produced < capacity) {
      const int i = static_cast<int>(std::floor(position));
      const double fraction = position - i;
      const double a = i < 0 ? previous[channel] : in[i];
      out[produced++] = a + fraction * (in[i + 1] - a);
      position += step;
    }
    if (n > 0) {
      previous[channel] = in[n - 1];
      positions[channel] = position - n;
    }
    return produced;
  }

private:
  double positions[2] = {-1.0, -1.0};
  double previous[2] = {0.0, 0.0};
};

class TestEffect : public Y_TypeBase {
public:
  explicit TestEffect(audioMasterCallback host, VstInt32 uniqueId = 0)
      : Y_TypeBase(host, 1, std::max<VstInt32>(kKind.params, 0)) {
    cEffect.numParams = kKind.params;
    setUniqueID(uniqueId);
    canDoubleReplacing();
    for (VstInt32 i = 0; i < kMaxParams; ++i) values[i] = i < 3 ? kKind.firstDefaults[i] : kKind.otherDefault;
    if (kKind.work == Work::tuner) {
      pitchDetector = std::make_unique<testmodules::PitchDetector>(std::end(testmodules::kSupportedRates)[-1]);
      pitchDetector->setRate(getSampleRate());
    }
  }

  void processReplacing(float**, float**, VstInt32) override {}

  void setSampleRate(float rate) override {
    AudioEffect::setSampleRate(rate);
    if (kKind.work == Work::rateIn) converterRate = supportedRate(rate);
    if (kKind.work == Work::rateInDouble) converterRate = 2.0f * rate;
    if (pitchDetector) pitchDetector->setRate(rate);
  }

  void setParameter(VstInt32 index, float value) override {
    if (index < 0 || index >= kMaxParams) return;
    values[index] = value;
    // Parameter 10 of the every-kind module asks its host to refresh a panel.
    if (kKind.properties == Properties::everyKind && index == 10 && listener) {
      listener->mode = Y_VstListner::uiUpdate;
      listener->notify(value * 100.0f);
    }
  }
  float getParameter(VstInt32 index) override { return index >= 0 && index < kMaxParams ? values[index].load() : 0.0f; }

  void getParameterName(VstInt32 index, char* text) override {
    // Index 5 fills the whole 65-byte buffer without a terminator.
    if (kKind.properties == Properties::everyKind && index == 5) {
      std::memset(text, 'N', 65);
      return;
    }
    std::snprintf(text, 32, "Prm%d", static_cast<int>(index));
  }
  void getParameterLabel(VstInt32, char* text) override {
    copyString(text, kKind.properties == Properties::everyKind ? "dB" : "", 8);
  }
  void getParameterDisplay(VstInt32 index, char* text) override { float2string(getParameter(index), text, 8); }
  void getParameterDisplayForValue(VstInt32, float value, char* text) override { float2string(value, text, 8); }

  bool getParameterProperties(VstInt32 index, VstParameterProperties* p) override {
    if (kKind.properties == Properties::pickupSelect && index == 0) setIntegerRange(p, 0, 4);
    if (kKind.properties == Properties::everyKind) {
      describeEveryKind(index, p);
      // The record is 156 bytes; modules may write the 4 after the published part.
      reinterpret_cast<unsigned char*>(p)[152] = 1;
    }
    return true;
  }

  void setListener(Y_VstListner* l) override { listener = l; }
  void setTapTime(float seconds) override {
    if (kKind.properties == Properties::everyKind) values[9] = std::clamp(seconds / 10.0f, 0.0f, 1.0f);
  }

  VstInt32 getNumInputPins() override { return kKind.pins.inputs; }
  VstInt32 getNumOutputPins() override { return kKind.pins.outputs; }
  VstInt32 getInputPinFormat(VstInt32) override { return kKind.pins.inputFormat; }
  VstInt32 getOutputPinFormat(VstInt32) override { return kKind.pins.outputFormat; }
  VstInt32 getInputPinChannel(VstInt32 pin) override { return kKind.pins.inputChannel < 0 ? pin : kKind.pins.inputChannel; }
  VstInt32 getOutputPinChannel(VstInt32 pin) override { return kKind.pins.outputChannel < 0 ? pin : kKind.pins.outputChannel; }
  VstInt32 getChainInputChannel() override { return kKind.pins.chainInput; }

  void processDoubleReplacing(double** in, double** out, VstInt32 n) override;

private:
  static void setIntegerRange(VstParameterProperties* p, VstInt32 low, VstInt32 high) {
    p->flags = kVstParameterUsesIntegerMinMax;
    p->minInteger = low;
    p->maxInteger = high;
  }
  static void describeEveryKind(VstInt32 index, VstParameterProperties* p);
  void processTuner(const double* in, VstInt32 n);
  void convertIn(double** in, double** out, VstInt32 n);
  void convertOut(double** in, double** out, VstInt32 n);
  void scale(double** in, double** out, VstInt32 n, double gain) const;

  // What a block touches first, next to the converter fields of the base:
  // the fixed stages run on every block, and each line they miss costs.
  Resampler resampler;
  double state = 0.0;
  std::unique_ptr<testmodules::PitchDetector> pitchDetector;  // the tuner's only
  std::array<std::atomic<float>, kMaxParams> values{};
  Y_VstListner* listener = nullptr;
};

void TestEffect::describeEveryKind(VstInt32 index, VstParameterProperties* p) {
  switch (index) {
    case 0: p->flags = kVstParameterIsSwitch; break;
    case 1: setIntegerRange(p, 0, 10); break;
    case 2:
      p->flags = kVstParameterUsesFloatStep;
      p->smallStepFloat = 0.01f;
      break;
    case 3: p->flags = kVstParameterUsesFloatStep; break;  // smallStepFloat 0
    case 5: setIntegerRange(p, 7, 2); break;                // a negative count
    case 6: setIntegerRange(p, -2000000000, 2000000000); break;  // overflows 32 bits
    case 7:
      p->flags = kVstParameterUsesFloatStep;  // a billion steps
      p->smallStepFloat = 1e-9f;
      break;
    case 8: setIntegerRange(p, 0, 1000000); break;
    default: break;  // 4 and above: no flags
  }
}

void TestEffect::processTuner(const double* in, VstInt32 n) {
  if (n <= 0) return;
  // 0 when there is no pitch to tell.
  const float pitch = static_cast<float>(pitchDetector->push(in, n));
  if (!listener) return;
  listener->mode = Y_VstListner::pitchDetected;
  listener->notify(pitch);
  listener->mode = Y_VstListner::noteRequest;
  listener->notify(pitch);
  values[0] = static_cast<float>(listener->note) / kTunerNotes;
}

// Host rate to internal rate; the caller's buffers hold what the rate asks.
void TestEffect::convertIn(double** in, double** out, VstInt32 n) {
  const double step = getSampleRate() / (converterRate > 0.0f ? converterRate : getSampleRate());
  int produced = 0;
  // What the rate asks, with one to spare for the phase (the same at one
  // step per sample, without the library call).
  const int capacity = step == 1.0 ? n + 1 : static_cast<int>(std::ceil(n / step)) + 1;
  for (int c = 0; c < 2; ++c) produced = resampler.run(in[c], out[c], n, step, c, capacity);
  converterCount = produced;
  converterLink = produced;
}

// converterLink holds how many internal samples the block carries; n host
// samples come out of them.
void TestEffect::convertOut(double** in, double** out, VstInt32 n) {
  const VstInt32 carried = converterLink > 0 ? converterLink : n;
  for (int c = 0; c < 2; ++c) {
    const int produced = n > 0 ? resampler.run(in[c], out[c], carried, static_cast<double>(carried) / n, c, n) : 0;
    // The phase may leave the last sample short by one: repeat the one before.
    for (int i = produced; i < n; ++i) out[c][i] = i > 0 ? out[c][i - 1] : 0.0;
  }
  converterCount = n;
}

void TestEffect::scale(double** in, double** out, VstInt32 n, double gain) const {
  for (int c = 0; c < 2; ++c) {
    if (gain == 1.0) {
      copyChannel(in[c], out[c], n);
      continue;
    }
    for (VstInt32 i = 0; i < n; ++i) out[c][i] = in[c][i] * gain;
  }
}

void TestEffect::processDoubleReplacing(double** in, double** out, VstInt32 n) {
  switch (kKind.work) {
    case Work::rateIn: convertIn(in, out, n); break;
    case Work::rateInDouble:
      // Every sample twice: the caller's buffers must hold 2n.
      for (int c = 0; c < 2; ++c)
        for (VstInt32 i = n; i-- > 0;) out[c][2 * i] = out[c][2 * i + 1] = in[c][i];
      converterCount = 2 * n;
      converterLink = 2 * n;
      break;
    case Work::rateOut: convertOut(in, out, n); break;
    case Work::inputLevel:
    case Work::outputLevel:
      scale(in, out, n, kKind.work == Work::outputLevel ? 2.0 * values[2] : 1.0);
      // Levels stand alone: nothing else is published with them.
      {
        const Peaks peaks = peaksOf(out[0], out[1], n);
        values[0].store(levelOf(peaks.first), std::memory_order_relaxed);
        values[1].store(levelOf(peaks.second), std::memory_order_relaxed);
      }
      break;
    case Work::vuMeter:
      for (int c = 0; c < 2; ++c) copyChannel(in[c], out[c], n);
      {
        const Peaks peaks = peaksOf(in[0], in[1], n);
        values[0].store(levelOf(std::max(peaks.first, peaks.second)), std::memory_order_relaxed);
      }
      break;
    case Work::tuner:
      processTuner(in[0], n);
      for (int c = 0; c < 2; ++c) copyChannel(in[c], out[c], n);
      break;
    case Work::monoToStereo:
      std::copy(in[0], in[0] + n, out[0]);
      std::copy(in[0], in[0] + n, out[1]);
      break;
    case Work::stereoToMono:
      for (VstInt32 i = 0; i < n; ++i) out[0][i] = 0.5 * (in[0][i] + in[1][i]);
      break;
    case Work::patchLevel: scale(in, out, n, 2.0 * values[0]); break;
    case Work::amp: {
      const double drive = 1.0 + 9.0 * values[0];
      for (VstInt32 i = 0; i < n; ++i) out[0][i] = std::tanh(drive * 0.5 * (in[0][i] + in[1][i]));
      break;
    }
    case Work::cabinet: {
      const double a = 0.05 + 0.9 * values[0];
      for (VstInt32 i = 0; i < n; ++i) out[0][i] = state += a * (in[0][i] - state);
      break;
    }
    case Work::mic: {
      const double gain = 2.0 * values[0];
      for (VstInt32 i = 0; i < n; ++i) {
        const double x = in[0][i] * gain;
        out[0][i] = x;
        out[1][i] = 0.8 * x;
      }
      break;
    }
    case Work::sumAndDifference:
    case Work::chainMix:
      for (VstInt32 i = 0; i < n; ++i) {
        const double a = in[0][i], b = in[1][i];
        out[0][i] = a + b;
        if (kKind.work == Work::sumAndDifference) out[1][i] = a - b;
      }
      break;
    case Work::strictBlock:
      // A module that sizes its work by the block size it was told: a longer
      // block would run past its buffers, so it answers NaN and says so.
      if (n > getBlockSize()) {
        values[0] = 1.0f;
        for (int c = 0; c < 2; ++c) std::fill(out[c], out[c] + n, std::nan(""));
        break;
      }
      for (int c = 0; c < 2; ++c) std::copy(in[c], in[c] + n, out[c]);
      break;
    case Work::passThrough:
      std::copy(in[0], in[0] + n, out[0]);
      if (kKind.pins.outputFormat == 2) std::copy(in[1], in[1] + n, out[1]);
      break;
  }
}

template <VstInt32 Id>
Y_TypeIF* createWithId(audioMasterCallback host) {
  if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  auto* wrapper = new Y_TypeIF();
  wrapper->effect = (new TestEffect(host, Id))->getAeffect();
  return wrapper;
}

[[maybe_unused]] constexpr VstInt32 fourChars(const char (&s)[5]) {
  return static_cast<VstInt32>((static_cast<unsigned>(s[0]) << 24) | (static_cast<unsigned>(s[1]) << 16) |
                               (static_cast<unsigned>(s[2]) << 8) | static_cast<unsigned>(s[3]));
}

// A library that takes long to load, as big real modules do.
__attribute__((constructor)) void loadSlowly() {
  if (!kKind.slowToLoad) return;
  // Tests that need to know when a load runs name a file to create.
  if (const char* started = std::getenv("YELT_SLOW_MODULE_STARTED"))
    if (std::FILE* file = std::fopen(started, "w")) std::fclose(file);
  const char* text = std::getenv("YELT_SLOW_MODULE_MS");
  const double ms = text ? std::atof(text) : kDefaultLoadMs;
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

}  // namespace

#define YELT_EXPORT extern "C" __attribute__((visibility("default")))

// The build defines YELT_TEST_MODULE_EXPORTS_<flavour> from the row.
#if defined(YELT_TEST_MODULE_EXPORTS_getInterfaceOnly)
static_assert(kKind.exports == Exports::getInterfaceOnly);
YELT_EXPORT Y_TypeIF* getinterface(audioMasterCallback host) { return createWithId<fourChars("GETI")>(host); }
#elif defined(YELT_TEST_MODULE_EXPORTS_both)
static_assert(kKind.exports == Exports::both);
YELT_EXPORT Y_TypeIF* YTypeIF(audioMasterCallback host) { return createWithId<fourChars("YTIF")>(host); }
YELT_EXPORT Y_TypeIF* getinterface(audioMasterCallback host) { return createWithId<fourChars("GETI")>(host); }
#elif defined(YELT_TEST_MODULE_EXPORTS_none)
static_assert(kKind.exports == Exports::none);
YELT_EXPORT int yeltNotAModule() { return 1; }
#elif defined(YELT_TEST_MODULE_EXPORTS_refuses)
static_assert(kKind.exports == Exports::refuses);
YELT_EXPORT Y_TypeIF* YTypeIF(audioMasterCallback) { return nullptr; }
#elif defined(YELT_TEST_MODULE_EXPORTS_badMagic)
static_assert(kKind.exports == Exports::badMagic);
namespace {
AEffect badRecord{};  // magic 0: not an effect record
}
YELT_EXPORT Y_TypeIF* YTypeIF(audioMasterCallback) {
  auto* wrapper = new Y_TypeIF();
  wrapper->effect = &badRecord;
  return wrapper;
}
#elif defined(YELT_TEST_MODULE_EXPORTS_throws)
static_assert(kKind.exports == Exports::throws);
YELT_EXPORT Y_TypeIF* YTypeIF(audioMasterCallback) { throw std::runtime_error("module refuses"); }
#elif defined(YELT_TEST_MODULE_EXPORTS_fpChange)
static_assert(kKind.exports == Exports::fpChange);
// Leaves rounding toward zero and flush-to-zero behind, as careless modules do.
YELT_EXPORT Y_TypeIF* YTypeIF(audioMasterCallback host) {
  Y_TypeIF* wrapper = createWithId<fourChars("FPCH")>(host);
  std::fesetround(FE_TOWARDZERO);
  _mm_setcsr(_mm_getcsr() | _MM_FLUSH_ZERO_ON);
  return wrapper;
}
#else
static_assert(kKind.exports == Exports::standard);
Y_MODULE_EXPORT(TestEffect)
#endif
