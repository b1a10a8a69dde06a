// The extended effect base class: identity, indexed program names and
// parameter properties on top of AudioEffect.
#pragma once

#include "platform/vst2/audio_effect.h"

// Each extended query defaults to a refusal (false, zero or an unknown category), so a subclass
// overrides only what it supports. AudioEffectX::dispatcher turns these results into the host's
// answers.
class AudioEffectX : public AudioEffect {
public:
  AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
      : AudioEffect(audioMaster, numPrograms, numParams) {}

  VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

  virtual bool getProgramNameIndexed(VstInt32, VstInt32, char*) { return false; }
  virtual bool getParameterProperties(VstInt32, VstParameterProperties*) { return false; }

  // The dispatcher answers 1 only when these return true, so an override that fills the buffer
  // must return true.
  virtual bool getEffectName(char*) { return false; }
  virtual bool getVendorString(char*) { return false; }
  virtual bool getProductString(char*) { return false; }
  virtual VstInt32 getVendorVersion() { return 0; }
  virtual VstPlugCategory getPlugCategory() { return kPlugCategUnknown; }
  virtual VstIntPtr canDo(char*) { return 0; }
  // Reports kVstVersion from the SDK header unless overridden.
  virtual VstInt32 getVstVersion() { return kVstVersion; }
};
