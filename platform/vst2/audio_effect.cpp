/*
 * Bridges the C effect record that the host calls to the virtual methods of AudioEffect. The
 * constructor fills the record and stores this object in its object field. Each static entry point
 * gets the object back from there, does nothing or returns zero when the record is null, and
 * forwards the call. The dispatcher maps host opcodes to overridable methods, and closing through
 * the record also deletes the effect.
 */
#include "platform/vst2/audio_effect.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

AudioEffect* effectOf(AEffect* e) { return e ? static_cast<AudioEffect*>(e->object) : nullptr; }

// On effClose the virtual close runs first, then the effect and the record it owns are deleted, so
// the host must not use e again.
VstIntPtr dispatchEffect(AEffect* e, int opcode, int index, VstIntPtr value, void* const ptr, float opt) {
  AudioEffect* effect = effectOf(e);
  if (!effect) return 0;
  if (opcode == effClose) {
    effect->dispatcher(opcode, index, value, ptr, opt);
    delete effect;
    return 1;
  }
  return effect->dispatcher(opcode, index, value, ptr, opt);
}

void setParameterOf(AEffect* e, int index, float value) {
  if (AudioEffect* effect = effectOf(e)) effect->setParameter(index, value);
}

float getParameterOf(AEffect* e, int index) {
  AudioEffect* effect = effectOf(e);
  return effect ? effect->getParameter(index) : 0.0f;
}

void processReplacingOf(AEffect* e, float** inputs, float** outputs, int frames) {
  if (AudioEffect* effect = effectOf(e)) effect->processReplacing(inputs, outputs, frames);
}

void processDoubleReplacingOf(AEffect* e, double** inputs, double** outputs, int frames) {
  if (AudioEffect* effect = effectOf(e)) effect->processDoubleReplacing(inputs, outputs, frames);
}

}  // namespace

AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : audioMaster(audioMaster), numPrograms(numPrograms), numParams(numParams) {
  // Zeroing first leaves every field not set below at zero, flags included, so no replacing flag
  // is set until canProcessReplacing or canDoubleReplacing is called.
  std::memset(&cEffect, 0, sizeof cEffect);
  cEffect.magic = kEffectMagic;
  cEffect.dispatcher = dispatchEffect;
  cEffect.process = processReplacingOf;
  cEffect.setParameter = setParameterOf;
  cEffect.getParameter = getParameterOf;
  cEffect.numPrograms = numPrograms;
  cEffect.numParams = numParams;
  // One input and two outputs unless setNumInputs or setNumOutputs change them.
  cEffect.numInputs = 1;
  cEffect.numOutputs = 2;
  cEffect.object = this;
  cEffect.version = 1;
  cEffect.processReplacing = processReplacingOf;
  cEffect.processDoubleReplacing = processDoubleReplacingOf;
}

AudioEffect::~AudioEffect() = default;

VstIntPtr AudioEffect::getMasterVersion() {
  return audioMaster ? audioMaster(&cEffect, audioMasterVersion, 0, 0, nullptr, 0.0f) : 0;
}

void AudioEffect::setProgram(VstInt32 program) {
  // An out-of-range program number is ignored and the current one is kept.
  if (program >= 0 && program < numPrograms) curProgram = program;
}

void AudioEffect::canProcessReplacing(bool state) {
  if (state)
    cEffect.flags |= effFlagsCanReplacing;
  else
    cEffect.flags &= ~static_cast<VstIntPtr>(effFlagsCanReplacing);
}

void AudioEffect::canDoubleReplacing(bool state) {
  if (state)
    cEffect.flags |= effFlagsCanDoubleReplacing;
  else
    cEffect.flags &= ~static_cast<VstIntPtr>(effFlagsCanDoubleReplacing);
}

void AudioEffect::copyString(char* dst, const char* src, VstInt32 maxLen) {
  // dst must hold maxLen + 1 bytes, because the NUL goes after up to maxLen copied characters. A
  // null src gives an empty string.
  if (!dst || maxLen < 0) return;
  std::size_t n = 0;
  while (src && src[n] != 0 && n < static_cast<std::size_t>(maxLen)) {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = 0;
}

void AudioEffect::float2string(float value, char* text, VstInt32 maxLen) {
  double v = value;
  char buffer[48];
  // Adding 0.005 before truncating rounds half up to hundredths. 1.234 becomes 1.239 and prints "
  // 1.23"; -2.996 becomes 3.001 and prints "-3.00".
  double magnitude = std::fabs(v) + 0.005;
  if (!std::isfinite(v) || magnitude >= 2147483647.0) {
    copyString(text, "Huge!", maxLen);
    return;
  }
  auto whole = static_cast<long long>(magnitude);
  auto hundredths = static_cast<int>((magnitude - static_cast<double>(whole)) * 100.0);
  // Keeps the field at two digits if the product rounds up to 100 in floating point.
  if (hundredths > 99) hundredths = 99;
  std::snprintf(buffer, sizeof buffer, "%c%lld.%02d", v < 0.0 ? '-' : ' ', whole, hundredths);
  copyString(text, buffer, maxLen);
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  char* text = static_cast<char*>(ptr);
  switch (opcode) {
    case effOpen: open(); return 0;
    case effClose: close(); return 0;
    case effSetProgram: setProgram(static_cast<VstInt32>(value)); return 0;
    case effGetProgram: return getProgram();
    case effSetProgramName: if (text) setProgramName(text); return 0;
    case effGetProgramName: if (text) getProgramName(text); return 0;
    case effGetParamLabel: if (text) getParameterLabel(index, text); return 0;
    case effGetParamDisplay: if (text) getParameterDisplay(index, text); return 0;
    case effGetParamName: if (text) getParameterName(index, text); return 0;
    case effSetSampleRate: setSampleRate(opt); return 0;
    case effSetBlockSize: setBlockSize(static_cast<VstInt32>(value)); return 0;
    // A nonzero value resumes processing and zero suspends it.
    case effMainsChanged:
      if (value)
        resume();
      else
        suspend();
      return 0;
    // Unhandled opcodes answer 0; AudioEffectX handles further ones before falling back here.
    default: return 0;
  }
}
