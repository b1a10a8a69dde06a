// The effect-module interface shared by module hosts and modules: the export,
// its wrapper object, the module effect base class with its extension
// operations, the listener and the parameter-properties record.
//
// Hosts call every operation by name on the effect object (AEffect.object),
// never by vtable position: host and module are built from this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vst2/audio_effect_x.h"

// The listener a host gives a module to receive values back.
class Y_VstListner {
public:
  enum Mode : std::int32_t {
    pitchDetected = 0,  // value: a detected pitch in Hz
    noteRequest = 1,    // value: a frequency; the host writes `note` before notify returns
    uiUpdate = 2,       // value: an integer step
  };

  virtual ~Y_VstListner() = default;
  virtual void notify(float value) = 0;

  std::int32_t mode = 0;
  std::int32_t note = 0;  // 1 C .. 12 B, 0 unknown
  std::int32_t spare1 = 0;
  std::int32_t spare2 = 0;
};

// The record a host passes to getParameterProperties: the published 152 bytes
// and 4 bytes a module may write (the host does not read them).
struct YParameterProperties {
  VstParameterProperties properties;
  std::uint8_t moduleBytes[4];
};
static_assert(sizeof(VstParameterProperties) == 152);
static_assert(offsetof(YParameterProperties, moduleBytes) == 152);
static_assert(sizeof(YParameterProperties) == 156);

// Base class of every module effect.
class Y_TypeBase : public AudioEffectX {
public:
  Y_TypeBase(audioMasterCallback host, VstInt32 numPrograms, VstInt32 numParams)
      : AudioEffectX(host, numPrograms, numParams) {}

  // A plain VST host passes only the published 152 bytes for opcode 56;
  // modules may write 156, so that path goes through a full record.
  VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override {
    if (opcode != effGetParameterProperties || !ptr) return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    YParameterProperties record{};
    record.properties = *static_cast<VstParameterProperties*>(ptr);
    if (!getParameterProperties(index, &record.properties)) return 0;
    *static_cast<VstParameterProperties*>(ptr) = record.properties;
    return 1;
  }

  // Extension operations, in this order.
  virtual VstInt32 getNumInputPins() { return 1; }
  virtual VstInt32 getNumOutputPins() { return 1; }
  virtual VstInt32 getInputPinFormat(VstInt32) { return 2; }   // 1 mono, 2 stereo
  virtual VstInt32 getOutputPinFormat(VstInt32) { return 1; }  // 1 mono, 2 stereo
  virtual VstInt32 getInputPinChannel(VstInt32) { return 0; }
  virtual VstInt32 getOutputPinChannel(VstInt32) { return 0; }
  virtual VstInt32 getChainInputChannel() { return -1; }
  virtual void setListener(Y_VstListner*) {}
  // Text of a value that is not the current one: 8 characters and a NUL.
  virtual void getParameterDisplayForValue(VstInt32, float, char*) {}
  virtual VstInt32 getTypeFlag() { return typeFlag; }
  virtual void setTapTime(float) {}

  float converterRate = 0.0f;      // internal rate of a rate-converting module
  std::int32_t converterCount = 0; // samples a converting module produced in its last block
  std::int32_t converterLink = 0;  // handed from the input converter to the output converter
  std::int32_t spare = 0;
  double reservedValue = 0.0;
  std::int32_t typeFlag = 1;
};

// What the export returns. The host deletes it once it has read `effect`;
// deleting it leaves the effect alone (effClose ends the effect).
class Y_TypeIF {
public:
  virtual ~Y_TypeIF() = default;
  AEffect* effect = nullptr;
};

// The export, under two names at one address; hosts look up the first.
using YTypeIFEntry = Y_TypeIF* (*)(audioMasterCallback host);
inline constexpr const char* kYTypeIFExportName = "YTypeIF";
inline constexpr const char* kYTypeIFAlternateExportName = "getinterface";
