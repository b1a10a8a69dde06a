/*
 * Adds signals one and two octaves below a mono input and mixes them with the dry signal, working
 * on double samples only. Each sample passes through the input bank and then a period tracker,
 * whose accepted periods flip the signs of two clamped copies that feed the one- and two-octave
 * banks. Their outputs are mixed with the dry input under per-block level ramps and sent through
 * the output bank, and a bypass fade crossfades between this result and the dry signal.
 * setSampleRate must accept a rate first, because it builds the tracker, filters, fade and
 * buffers; until then blocks pass straight through.
 */
#include "modules/octave/octave.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "modules/octave/octave_filter_banks.h"
#include "platform/vst2/fp_state.h"

namespace {

// Replaces each filter of the bank with a freshly designed one, so the coefficients follow the new
// rate and earlier filter state is discarded.
template <std::size_t N>
void buildBank(std::array<IIRFilter, N>& bank, const FilterSettings (&settings)[N], double rate) {
  for (std::size_t i = 0; i < N; ++i) bank[i] = designedFilter(settings[i], rate);
}

template <std::size_t N>
double runBank(std::array<IIRFilter, N>& bank, double x) {
  for (auto& filter : bank) x = filter.process(x);
  return x;
}

const char* const kParameterNames[Octave::kNumParameters] = {"On/Off", "1oct Lvl", "2oct Lvl", "Dry Lvl"};

// The switch reads "on" only at exactly 1.0, so any other value, such as 0.5, shows "off"; a level
// shows ten times its value, so 0.25 is formatted as 2.5.
void displayValue(VstInt32 index, float value, char* text) {
  if (index == Octave::onOffParameter)
    AudioEffect::copyString(text, value == 1.0f ? "on" : "off", kVstMaxParamStrLen);
  else
    AudioEffect::float2string(value * 10.0f, text, kVstMaxParamStrLen);
}

bool isParameter(VstInt32 index) { return index >= 0 && index < Octave::kNumParameters; }

// Rates the effect accepts; others are ignored.
bool isUsableRate(float r) { return std::isfinite(r) && r >= 1.0f && r <= 1000000.0f; }

}  // namespace

// Loading program 0 fills the four level atomics from its stored values (1, 0.25, 0.25, 1 by
// default) before any rate is known.
Octave::Octave(audioMasterCallback host) : Y_TypeBase(host, kNumPrograms, kNumParameters) {
  selectProgram(0);
  setNumInputs(1);
  setNumOutputs(1);
  setUniqueID(CCONST('O', 'C', 'T', 'V'));
  canDoubleReplacing(true);
}

Octave::~Octave() = default;

bool Octave::getEffectName(char* name) {
  copyString(name, "ZAR Ovuzoz", kVstMaxLabelLen - 1);
  return true;
}

bool Octave::getProductString(char* text) {
  copyString(text, "ZAR Ovuzoz", kVstMaxLabelLen - 1);
  return true;
}

bool Octave::getVendorString(char* text) {
  copyString(text, "Yelt Corporation", kVstMaxLabelLen - 1);
  return true;
}

void Octave::setProgramName(char* name) {
  // Byte 23 stays NUL.
  copyString(programs[static_cast<std::size_t>(curProgram)].name, name, 23);
}

// Programs still named "Init" are shown with their one-based number, so the third reads "Init 3".
void Octave::getProgramName(char* name) {
  const OctaveProgram& program = programs[static_cast<std::size_t>(curProgram)];
  if (std::strcmp(program.name, "Init") == 0)
    std::snprintf(name, 24, "%s %d", program.name, static_cast<int>(curProgram + 1));
  else
    copyString(name, program.name, 23);
}

bool Octave::getProgramNameIndexed(VstInt32, VstInt32 index, char* text) {
  if (index < 0 || index >= kNumPrograms) return false;
  copyString(text, programs[static_cast<std::size_t>(index)].name, 23);
  return true;
}

void Octave::selectProgram(VstInt32 program) {
  if (program < 0 || program >= kNumPrograms) return;
  curProgram = program;
  const OctaveProgram& selected = programs[static_cast<std::size_t>(program)];
  float values[kNumParameters];
  std::copy(std::begin(selected.values), std::end(selected.values), values);
  for (VstInt32 i = 0; i < kNumParameters; ++i) setParameter(i, values[i]);
}

// The value goes both into the current program, so that selecting the program later restores it,
// and into the atomic that the audio path reads; index 3 reaches the default case.
void Octave::setParameter(VstInt32 index, float value) {
  if (!isParameter(index)) return;
  std::lock_guard guard(lock);
  programs[static_cast<std::size_t>(curProgram)].values[index] = value;
  switch (index) {
    case onOffParameter: onOff = value; break;
    case oneOctaveParameter: oneOctave = value; break;
    case twoOctaveParameter: twoOctave = value; break;
    default: dry = value; break;
  }
}

// Reads the atomics without taking `lock`, so display calls never wait on block processing;
// unknown indexes give 0.
float Octave::getParameter(VstInt32 index) {
  switch (index) {
    case onOffParameter: return onOff;
    case oneOctaveParameter: return oneOctave;
    case twoOctaveParameter: return twoOctave;
    case dryParameter: return dry;
    default: return 0.0f;
  }
}

void Octave::getParameterName(VstInt32 index, char* text) {
  if (isParameter(index)) copyString(text, kParameterNames[index], kVstMaxParamStrLen);
}

void Octave::getParameterLabel(VstInt32 index, char* text) {
  if (isParameter(index)) copyString(text, "", kVstMaxParamStrLen);
}

void Octave::getParameterDisplay(VstInt32 index, char* text) {
  if (isParameter(index)) displayValue(index, getParameter(index), text);
}

void Octave::getParameterDisplayForValue(VstInt32 index, float value, char* text) {
  if (isParameter(index)) displayValue(index, value, text);
}

bool Octave::getParameterProperties(VstInt32 index, VstParameterProperties* properties) {
  if (!properties || !isParameter(index)) return false;
  // The host's record is 156 bytes: the published properties and 4 more.
  auto* record = reinterpret_cast<YParameterProperties*>(properties);
  std::memset(record, 0, sizeof *record);
  if (index == onOffParameter) {
    record->properties.flags = kVstParameterIsSwitch;
  } else {
    record->properties.flags = kVstParameterUsesFloatStep;
    record->properties.stepFloat = 1.0f;
  }
  copyString(record->properties.label, "", kVstMaxLabelLen - 1);
  record->moduleBytes[0] = 1;
  return true;
}

// A repeated rate keeps the tracker and filter state. A rate that is not finite or lies outside 1
// to 1,000,000 is ignored, and the previous setup stays.
void Octave::setSampleRate(float r) {
  if (static_cast<double>(r) == rate) return;
  if (!isUsableRate(r)) return;
  AudioEffect::setSampleRate(r);
  rate = r;
  rateInt = static_cast<std::int32_t>(r);
  tracker.emplace(rateInt);
  sign1 = sign2 = 1.0;
  halfToggle = false;
  previousDry = previousOneOctave = previousTwoOctave = 0.0;
  buildFilters();
  // The fade is created with the current switch value and must exist before prepareBuffers
  // reserves space in it.
  fade.emplace(rate, onOff.load(), 1);
  prepareBuffers();
  resume();
}

void Octave::setBlockSize(VstInt32 size) {
  AudioEffect::setBlockSize(size);
  if (rate > 0.0) {
    std::lock_guard guard(lock);
    prepareBuffers();
  }
}

void Octave::buildFilters() {
  buildBank(inputFilters, kInputBank, rate);
  buildBank(oneOctaveFilters, kOneOctaveBank, rate);
  buildBank(twoOctaveFilters, kTwoOctaveBank, rate);
  buildBank(outputFilters, kOutputBank, rate);
}

void Octave::prepareBuffers() {
  // Longer blocks than this are processed in slices.
  const std::int32_t capacity = std::clamp<std::int32_t>(blockSize, 1, kMaxPreparedBlock);
  // A block size of 0 gives one gain slot and 10000 gives 8192.
  gains.assign(static_cast<std::size_t>(capacity), 1.0);
  fade->reserve(capacity);
}

void Octave::processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) {
  if (sampleFrames <= 0 || !inputs || !outputs || !inputs[0] || !outputs[0]) return;
  const double* in = inputs[0];
  double* out = outputs[0];
  if (rate <= 0.0) {
    // No usable rate yet: pass the input through.
    if (in != out) std::memmove(out, in, static_cast<std::size_t>(sampleFrames) * sizeof(double));
    return;
  }

  std::lock_guard guard(lock);
  yelt::vst2::scoped_flush_to_zero flushToZero;

  // Setting the fade's last switch to the current one means a switch change made before any audio
  // starts no fade.
  if (firstBlock) {
    fade->lastSwitch = onOff;
    firstBlock = false;
  }
  const float onOffValue = onOff;
  const double oneTarget = oneOctave, twoTarget = twoOctave, dryTarget = dry;
  // With 64 frames the step is 1/63, so sample 0 gets the previous level and sample 63 exactly the
  // target. A one-frame block has step 0, stays at the previous level and reaches the target in
  // the next block.
  const double step = sampleFrames > 1 ? 1.0 / (sampleFrames - 1) : 0.0;
  const Ramps ramps{previousOneOctave, (oneTarget - previousOneOctave) * step,
                    previousTwoOctave, (twoTarget - previousTwoOctave) * step,
                    previousDry,       (dryTarget - previousDry) * step};
  if (fade->isSteady(onOffValue)) {
    // No fade running or starting: every gain is 1 and one path is heard.
    if (onOffValue == 1.0f)
      for (std::int32_t i = 0; i < sampleFrames; ++i) out[i] = processedSample(in[i], ramps, i);
    else
      for (std::int32_t i = 0; i < sampleFrames; ++i) {
        // Keeping the filters, tracker and signs running means that switching on crossfades into
        // an already settled signal.
        const double x = in[i];
        processedSample(x, ramps, i);  // the processed path keeps running unheard
        out[i] = x;
      }
  } else {
    const std::int32_t capacity = static_cast<std::int32_t>(gains.size());
    // Blocks longer than the gain buffer are processed in slices: 10000 frames with 8192 slots
    // give slices of 8192 and 1808, and `start` keeps the ramps continuous across them.
    for (std::int32_t start = 0; start < sampleFrames; start += capacity) {
      const std::int32_t n = std::min(capacity, sampleFrames - start);
      processFadingSlice(in, out, start, n, onOffValue, ramps);
    }
  }
  previousOneOctave = oneTarget;
  previousTwoOctave = twoTarget;
  previousDry = dryTarget;
}

// Builds the output of the processed path for input sample x, the i-th of
// its block (the step of each level ramp is the block's, so slices of a long
// block continue the same ramps).
inline double Octave::processedSample(double x, const Ramps& ramps, std::int32_t i) {
  const double o = runBank(inputFilters, x);

  // On each accepted period sign1 flips, while sign2 flips on every second one. Over four events
  // sign1 goes -,+,-,+ and sign2 flips only on the second and fourth, giving square waves at half
  // and a quarter of the tracked frequency.
  tracker->update(16.0 * o);
  if (tracker->event) {
    sign1 = -sign1;
    if (halfToggle) {
      sign2 = -sign2;
      halfToggle = false;
    } else {
      halfToggle = true;
    }
  }

  // The asymmetric clamps are deliberate: they shape the divided signals.
  const double u = runBank(oneOctaveFilters, std::clamp(sign1 * 16.0 * o, -0.512, 0.64));
  const double t = runBank(twoOctaveFilters, std::clamp(sign2 * 16.0 * o, -0.32, 0.4));

  const double oneLevel = ramps.oneFrom + ramps.oneStep * i;
  const double twoLevel = ramps.twoFrom + ramps.twoStep * i;
  const double dryLevel = ramps.dryFrom + ramps.dryStep * i;
  // The one-octave signal is weighted 0.2 and the two-octave signal 0.5; with all levels at 1 the
  // sum is 0.2u + 0.5t + x.
  return runBank(outputFilters, oneLevel * u * 0.2 + twoLevel * t * 0.5 + dryLevel * x);
}

void Octave::processFadingSlice(const double* in, double* out, std::int32_t start, std::int32_t n, float onOffValue,
                                const Ramps& ramps) {
  fade->fill(onOffValue, gains.data(), n);
  const float* modes = fade->modes.data();
  for (std::int32_t j = 0; j < n; ++j) {
    const std::int32_t i = start + j;
    const double x = in[i];
    const double w = processedSample(x, ramps, i);
    const double gain = gains[static_cast<std::size_t>(j)];
    // Mode 1 sends the gained processed sample; any other mode sends the gained dry sample.
    out[i] = modes[j] == 1.0f ? gain * w : gain * x;
  }
}
