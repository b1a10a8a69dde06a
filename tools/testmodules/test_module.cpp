// One source for the family of stand-in effect modules that the plug-in's
// fixed stages and tests load. YELT_TEST_MODULE_KIND picks what the library
// is; its file name gives its type name.
#include <algorithm>
#include <array>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <xmmintrin.h>

#include "modules/octave/module_export.h"
#include "tools/testmodules/test_module_kinds.h"

#ifndef YELT_TEST_MODULE_KIND
#error "YELT_TEST_MODULE_KIND must name the module's kind"
#endif

namespace {

using testmodules::Kind;
constexpr Kind kKind = static_cast<Kind>(YELT_TEST_MODULE_KIND);

constexpr VstInt32 kMaxParams = 40;
constexpr int kTunerNotes = 12;

constexpr VstInt32 paramCountOf(Kind kind) {
  switch (kind) {
    case Kind::allParams: return kMaxParams;
    case Kind::negativeParams: return -3;
    case Kind::inMaster:
    case Kind::outMaster: return 3;
    case Kind::fsChkIn:
    case Kind::fsChkInDouble:
    case Kind::fsChkOut:
    case Kind::mn2ste:
    case Kind::ste2mn: return 0;
    default: return 1;
  }
}

constexpr float defaultValueOf(Kind kind, VstInt32 index) {
  switch (kind) {
    case Kind::patchLvl:
    case Kind::mic: return 0.5f;
    case Kind::outMaster: return index == 2 ? 0.5f : 0.0f;
    case Kind::amp: return 0.3f;
    case Kind::allParams: return index == 0 ? 1.0f : 0.25f;
    default: return 0.0f;
  }
}

float peakOf(const double* samples, VstInt32 n) {
  double peak = 0.0;
  for (VstInt32 i = 0; i < n; ++i) peak = std::max(peak, std::fabs(samples[i]));
  return static_cast<float>(std::min(peak, 1.0));
}

// Rates the converters accept as they are; anything else becomes 44100.
float supportedRate(float hostRate) {
  for (float rate : {44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f})
    if (hostRate == rate) return rate;
  return 44100.0f;
}

class TestEffect : public Y_TypeBase {
public:
  explicit TestEffect(audioMasterCallback host, VstInt32 uniqueId = 0)
      : Y_TypeBase(host, 1, std::max<VstInt32>(paramCountOf(kKind), 0)) {
    cEffect.numParams = paramCountOf(kKind);
    setUniqueID(uniqueId);
    canDoubleReplacing();
    for (VstInt32 i = 0; i < kMaxParams; ++i) values[i] = defaultValueOf(kKind, i);
  }

  void processReplacing(float**, float**, VstInt32) override {}

  void setSampleRate(float rate) override {
    AudioEffect::setSampleRate(rate);
    if (kKind == Kind::fsChkIn) converterRate = supportedRate(rate);
    if (kKind == Kind::fsChkInDouble) converterRate = 2.0f * rate;
  }

  void setParameter(VstInt32 index, float value) override {
    if (index < 0 || index >= kMaxParams) return;
    values[index] = value;
    // Parameter 10 of the all-kinds module asks its host to refresh a panel.
    if (kKind == Kind::allParams && index == 10 && listener) {
      listener->mode = Y_VstListner::uiUpdate;
      listener->notify(value * 100.0f);
    }
  }
  float getParameter(VstInt32 index) override { return index >= 0 && index < kMaxParams ? values[index].load() : 0.0f; }

  void getParameterName(VstInt32 index, char* text) override {
    // Index 5 fills the whole 65-byte buffer without a terminator.
    if (kKind == Kind::allParams && index == 5) {
      std::memset(text, 'N', 65);
      return;
    }
    std::snprintf(text, 32, "Prm%d", static_cast<int>(index));
  }
  void getParameterLabel(VstInt32, char* text) override { copyString(text, kKind == Kind::allParams ? "dB" : "", 8); }
  void getParameterDisplay(VstInt32 index, char* text) override { float2string(getParameter(index), text, 8); }
  void getParameterDisplayForValue(VstInt32, float value, char* text) override { float2string(value, text, 8); }

  bool getParameterProperties(VstInt32 index, VstParameterProperties* p) override {
    if (kKind != Kind::allParams) {
      if (kKind == Kind::puSelect && index == 0) {
        p->flags = kVstParameterUsesIntegerMinMax;
        p->minInteger = 0;
        p->maxInteger = 4;
      }
      return true;
    }
    switch (index) {
      case 0: p->flags = kVstParameterIsSwitch; break;
      case 1:
        p->flags = kVstParameterUsesIntegerMinMax;
        p->minInteger = 0;
        p->maxInteger = 10;
        break;
      case 2:
        p->flags = kVstParameterUsesFloatStep;
        p->smallStepFloat = 0.01f;
        break;
      case 3: p->flags = kVstParameterUsesFloatStep; break;  // smallStepFloat 0
      case 4: break;                                          // no flags
      case 5:
        p->flags = kVstParameterUsesIntegerMinMax;  // a negative count
        p->minInteger = 7;
        p->maxInteger = 2;
        break;
      case 6:
        p->flags = kVstParameterUsesIntegerMinMax;  // overflows 32 bits
        p->minInteger = -2000000000;
        p->maxInteger = 2000000000;
        break;
      case 7:
        p->flags = kVstParameterUsesFloatStep;  // a billion steps
        p->smallStepFloat = 1e-9f;
        break;
      case 8:
        p->flags = kVstParameterUsesIntegerMinMax;
        p->minInteger = 0;
        p->maxInteger = 1000000;
        break;
      default: break;
    }
    // The record is 156 bytes; modules may write the 4 after the published part.
    reinterpret_cast<unsigned char*>(p)[152] = 1;
    return true;
  }

  void setListener(Y_VstListner* l) override { listener = l; }
  void setTapTime(float seconds) override {
    if (kKind == Kind::allParams) values[9] = std::clamp(seconds / 10.0f, 0.0f, 1.0f);
  }

  VstInt32 getNumInputPins() override {
    if (kKind == Kind::twoInTwoOut) return 2;
    if (kKind == Kind::badPins) return 7;
    return 1;
  }
  VstInt32 getNumOutputPins() override {
    if (kKind == Kind::twoInTwoOut) return 2;
    if (kKind == Kind::badPins) return 9;
    return 1;
  }
  VstInt32 getInputPinFormat(VstInt32) override {
    switch (kKind) {
      case Kind::cabi:
      case Kind::mic:
      case Kind::mn2ste:
      case Kind::twoInTwoOut:
      case Kind::chainMix: return 1;
      case Kind::badPins: return 5;
      default: return 2;
    }
  }
  VstInt32 getOutputPinFormat(VstInt32) override {
    switch (kKind) {
      case Kind::amp:
      case Kind::cabi:
      case Kind::ste2mn:
      case Kind::twoInTwoOut:
      case Kind::chainMix:
      case Kind::allParams: return 1;
      case Kind::badPins: return -4;
      default: return 2;
    }
  }
  VstInt32 getInputPinChannel(VstInt32 pin) override {
    if (kKind == Kind::twoInTwoOut) return pin;
    if (kKind == Kind::badPins) return 1000;
    return 0;
  }
  VstInt32 getOutputPinChannel(VstInt32 pin) override {
    if (kKind == Kind::twoInTwoOut) return pin;
    if (kKind == Kind::badPins) return -3;
    return 0;
  }
  VstInt32 getChainInputChannel() override {
    if (kKind == Kind::chainMix) return 1;
    if (kKind == Kind::badPins) return 77;
    return -1;
  }

  void processDoubleReplacing(double** in, double** out, VstInt32 n) override;

private:
  void processTuner(const double* in, VstInt32 n);

  std::array<std::atomic<float>, kMaxParams> values{};
  Y_VstListner* listener = nullptr;
  double state = 0.0;
  double lastSample = 0.0;
};

void TestEffect::processTuner(const double* in, VstInt32 n) {
  int crossings = 0;
  for (VstInt32 i = 0; i < n; ++i) {
    if (lastSample < 0.0 && in[i] >= 0.0) ++crossings;
    lastSample = in[i];
  }
  if (!listener || n <= 0) return;
  const float pitch = static_cast<float>(crossings * getSampleRate() / n);
  listener->mode = Y_VstListner::pitchDetected;
  listener->notify(pitch);
  listener->mode = Y_VstListner::noteRequest;
  listener->notify(pitch);
  values[0] = static_cast<float>(listener->note) / kTunerNotes;
}

void TestEffect::processDoubleReplacing(double** in, double** out, VstInt32 n) {
  switch (kKind) {
    case Kind::fsChkIn:
      for (int c = 0; c < 2; ++c) std::copy(in[c], in[c] + n, out[c]);
      converterCount = n;
      converterLink = n;
      break;
    case Kind::fsChkInDouble:
      // Every sample twice: the caller's buffers must hold 2n.
      for (int c = 0; c < 2; ++c)
        for (VstInt32 i = n; i-- > 0;) out[c][2 * i] = out[c][2 * i + 1] = in[c][i];
      converterCount = 2 * n;
      converterLink = 2 * n;
      break;
    case Kind::fsChkOut: {
      // converterLink holds how many internal samples the block carries.
      const VstInt32 step = converterLink > n && n > 0 ? converterLink / n : 1;
      for (int c = 0; c < 2; ++c)
        for (VstInt32 i = 0; i < n; ++i) out[c][i] = in[c][i * step];
      converterCount = n;
      break;
    }
    case Kind::inMaster:
    case Kind::outMaster: {
      const double gain = kKind == Kind::outMaster ? 2.0 * values[2] : 1.0;
      for (int c = 0; c < 2; ++c)
        for (VstInt32 i = 0; i < n; ++i) out[c][i] = in[c][i] * gain;
      values[0] = peakOf(out[0], n);
      values[1] = peakOf(out[1], n);
      break;
    }
    case Kind::vuMeter:
      for (int c = 0; c < 2; ++c) std::copy(in[c], in[c] + n, out[c]);
      values[0] = std::max(peakOf(in[0], n), peakOf(in[1], n));
      break;
    case Kind::tuner:
      processTuner(in[0], n);
      for (int c = 0; c < 2; ++c) std::copy(in[c], in[c] + n, out[c]);
      break;
    case Kind::mn2ste:
      std::copy(in[0], in[0] + n, out[0]);
      std::copy(in[0], in[0] + n, out[1]);
      break;
    case Kind::ste2mn:
      for (VstInt32 i = 0; i < n; ++i) out[0][i] = 0.5 * (in[0][i] + in[1][i]);
      break;
    case Kind::patchLvl: {
      const double gain = 2.0 * values[0];
      for (int c = 0; c < 2; ++c)
        for (VstInt32 i = 0; i < n; ++i) out[c][i] = in[c][i] * gain;
      break;
    }
    case Kind::amp: {
      const double drive = 1.0 + 9.0 * values[0];
      for (VstInt32 i = 0; i < n; ++i) out[0][i] = std::tanh(drive * 0.5 * (in[0][i] + in[1][i]));
      break;
    }
    case Kind::cabi: {
      const double a = 0.05 + 0.9 * values[0];
      for (VstInt32 i = 0; i < n; ++i) out[0][i] = state += a * (in[0][i] - state);
      break;
    }
    case Kind::mic: {
      const double gain = 2.0 * values[0];
      for (VstInt32 i = 0; i < n; ++i) {
        const double x = in[0][i] * gain;
        out[0][i] = x;
        out[1][i] = 0.8 * x;
      }
      break;
    }
    case Kind::twoInTwoOut:
    case Kind::chainMix:
      for (VstInt32 i = 0; i < n; ++i) {
        const double a = in[0][i], b = in[1][i];
        out[0][i] = a + b;
        if (kKind == Kind::twoInTwoOut) out[1][i] = a - b;
      }
      break;
    default:
      // Pass-through modules copy their first channel pair as it is.
      std::copy(in[0], in[0] + n, out[0]);
      if (getOutputPinFormat(0) == 2) std::copy(in[1], in[1] + n, out[1]);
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

}  // namespace

#define YELT_EXPORT extern "C" __attribute__((visibility("default")))

#if YELT_TEST_MODULE_KIND == YELT_KIND_GET_INTERFACE_ONLY
YELT_EXPORT Y_TypeIF* getinterface(audioMasterCallback host) { return createWithId<fourChars("GETI")>(host); }
#elif YELT_TEST_MODULE_KIND == YELT_KIND_BOTH_EXPORTS
YELT_EXPORT Y_TypeIF* YTypeIF(audioMasterCallback host) { return createWithId<fourChars("YTIF")>(host); }
YELT_EXPORT Y_TypeIF* getinterface(audioMasterCallback host) { return createWithId<fourChars("GETI")>(host); }
#elif YELT_TEST_MODULE_KIND == YELT_KIND_NO_EXPORT
YELT_EXPORT int yeltNotAModule() { return 1; }
#elif YELT_TEST_MODULE_KIND == YELT_KIND_REFUSES
YELT_EXPORT Y_TypeIF* YTypeIF(audioMasterCallback) { return nullptr; }
#elif YELT_TEST_MODULE_KIND == YELT_KIND_BAD_MAGIC
namespace {
AEffect badRecord{};  // magic 0: not an effect record
}
YELT_EXPORT Y_TypeIF* YTypeIF(audioMasterCallback) {
  auto* wrapper = new Y_TypeIF();
  wrapper->effect = &badRecord;
  return wrapper;
}
#elif YELT_TEST_MODULE_KIND == YELT_KIND_THROWS
YELT_EXPORT Y_TypeIF* YTypeIF(audioMasterCallback) { throw std::runtime_error("module refuses"); }
#elif YELT_TEST_MODULE_KIND == YELT_KIND_FP_CHANGE
// Leaves rounding toward zero and flush-to-zero behind, as careless modules do.
YELT_EXPORT Y_TypeIF* YTypeIF(audioMasterCallback host) {
  Y_TypeIF* wrapper = createWithId<fourChars("FPCH")>(host);
  std::fesetround(FE_TOWARDZERO);
  _mm_setcsr(_mm_getcsr() | _MM_FLUSH_ZERO_ON);
  return wrapper;
}
#else
Y_MODULE_EXPORT(TestEffect)
#endif
