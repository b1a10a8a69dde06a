// Our VST 2.x effect base class: the C effect record is fst's, the class
// around it is ours. Every operation an effect may override is virtual; the
// record's C entry points forward to them.
#pragma once

#include "pluginterfaces/vst2.x/aeffectx.h"

class AudioEffect {
public:
  AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
  virtual ~AudioEffect();

  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

  virtual void open() {}
  virtual void close() {}

  virtual void setProgram(VstInt32 program);
  virtual VstInt32 getProgram() { return curProgram; }
  virtual void setProgramName(char*) {}
  virtual void getProgramName(char* name) { *name = 0; }

  virtual void getParameterLabel(VstInt32, char* label) { *label = 0; }
  virtual void getParameterDisplay(VstInt32, char* text) { *text = 0; }
  virtual void getParameterName(VstInt32, char* text) { *text = 0; }

  virtual void setSampleRate(float rate) { sampleRate = rate; }
  virtual void setBlockSize(VstInt32 size) { blockSize = size; }
  virtual void suspend() {}
  virtual void resume() {}

  virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
  virtual void processDoubleReplacing(double**, double**, VstInt32) {}

  virtual void setParameter(VstInt32, float) {}
  virtual float getParameter(VstInt32) { return 0.0f; }

  virtual AEffect* getAeffect() { return &cEffect; }

  float getSampleRate() const { return sampleRate; }
  VstInt32 getBlockSize() const { return blockSize; }
  VstIntPtr getMasterVersion();

  void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
  void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
  void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
  void canProcessReplacing(bool state = true);
  void canDoubleReplacing(bool state = true);

  // Two decimals, rounded half up, a leading blank or minus sign; "Huge!"
  // when the value does not fit. At most maxLen characters and a NUL.
  static void float2string(float value, char* text, VstInt32 maxLen);
  // Copies at most maxLen characters and always terminates.
  static void copyString(char* dst, const char* src, VstInt32 maxLen);

protected:
  audioMasterCallback audioMaster;
  void* editor = nullptr;
  float sampleRate = 44100.0f;
  VstInt32 blockSize = 1024;
  VstInt32 numPrograms;
  VstInt32 numParams;
  VstInt32 curProgram = 0;
  AEffect cEffect;
};
