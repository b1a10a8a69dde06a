/*
 * Adds the extended opcodes to the effect dispatcher. String queries answer 1 only when the host
 * passed a buffer and the override reports success, numeric queries pass their value through, and
 * every other opcode goes to AudioEffect::dispatcher.
 */
#include "platform/vst2/audio_effect_x.h"

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  char* text = static_cast<char*>(ptr);
  switch (opcode) {
    case effGetProgramNameIndexed:
      return text && getProgramNameIndexed(static_cast<VstInt32>(value), index, text) ? 1 : 0;
    case effGetParameterProperties:
      return ptr && getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)) ? 1 : 0;
    case effGetEffectName: return text && getEffectName(text) ? 1 : 0;
    case effGetVendorString: return text && getVendorString(text) ? 1 : 0;
    case effGetProductString: return text && getProductString(text) ? 1 : 0;
    case effGetVendorVersion: return getVendorVersion();
    case effGetPlugCategory: return getPlugCategory();
    // A null query string answers 0 without calling canDo.
    case effCanDo: return text ? canDo(text) : 0;
    case effGetVstVersion: return getVstVersion();
    default: return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
  }
}
