// The fixed processing stages of an instance and of every patch: TypeLibs
// bound at once to fixed module names, without a type description unless
// they read one.
#pragma once

#include <atomic>

#include "plugin/core/graph/TypeLib.h"

// Accessors the audio processor and the patch use on their stages.
class TypeLibFixed : public TypeLib {
public:
  explicit TypeLibFixed(const char* moduleName, ItemControllerLink* controller = nullptr, ProcessingFormat format = {})
      : TypeLib(moduleName, controller, true, false, format) {}

  float getLevelValue();
  int getLevelStep() { return getParamStep(0, true); }
  void setLevelStep(int step) { setParamStep(0, step, true); }
  std::string getLevelText() { return getParamFullText(0); }
  CtrlBase* createLevelControl() { return createControl(0); }
  // "Ctrls/Ctrl,index=0/DispMin" of the type description; -20 without one.
  int getLevelDispMin();
  void setPatchLevel(float value);
  void setOutputLevel(float value);
  void setOutputLevelStep(int step) { setParamStep(2, step, true); }
  int getOutputLevelStep() { return getParamStep(2, true); }
  CtrlBase* createOutputLevelControl() { return createControl(2); }
  std::string getOutputLevelText() { return getParamFullText(2); }
  float getConverterRate() const { return effect ? effect->converterRate : 0.0f; }
  int getConverterCount() const { return effect ? effect->converterCount : 0; }
  int getConverterLink() const { return effect ? effect->converterLink : 0; }
  void setConverterLink(int value) {
    if (effect) effect->converterLink = value;
  }
  void setModuleSampleRate(double rate) { setSampleRate(rate); }
};

// A stage that captures the module's levels (parameters 0 and 1) after
// each block. takeLevel answers a level once; -1 means no block ran since.
template <int Levels>
class TypeLibLevelStage : public TypeLibFixed {
public:
  using TypeLibFixed::TypeLibFixed;

  void process(double** in, double** out, int n) override {
    TypeLib::process(in, out, n);
    if (!effect) return;
    // Each level stands alone: nothing is published with it.
    for (int i = 0; i < Levels; ++i) levels[i].store(effect->getParameter(i), std::memory_order_relaxed);
  }
  float takeLevel(int index) { return index >= 0 && index < Levels ? levels[index].exchange(-1.0f) : -1.0f; }

private:
  std::atomic<float> levels[Levels] = {};
};

class TypeLibFsChkIn final : public TypeLibFixed {
public:
  explicit TypeLibFsChkIn(ItemControllerLink* c = nullptr, ProcessingFormat f = {}) : TypeLibFixed("InFsChk", c, f) {}
};
class TypeLibFsChkOut final : public TypeLibFixed {
public:
  explicit TypeLibFsChkOut(ItemControllerLink* c = nullptr, ProcessingFormat f = {}) : TypeLibFixed("OutFsChk", c, f) {}
};
class TypeLibInMaster final : public TypeLibLevelStage<2> {
public:
  explicit TypeLibInMaster(ItemControllerLink* c = nullptr, ProcessingFormat f = {}) : TypeLibLevelStage("inMaster", c, f) {}
};
class TypeLibOutMaster final : public TypeLibLevelStage<2> {
public:
  explicit TypeLibOutMaster(ItemControllerLink* c = nullptr, ProcessingFormat f = {}) : TypeLibLevelStage("outMaster", c, f) {}
};
class TypeLibVU final : public TypeLibLevelStage<1> {
public:
  explicit TypeLibVU(ItemControllerLink* c = nullptr, ProcessingFormat f = {}) : TypeLibLevelStage("VUMeter", c, f) {}
};
class TypeLibTuner final : public TypeLibFixed {
public:
  explicit TypeLibTuner(ItemControllerLink* c = nullptr, ProcessingFormat f = {}) : TypeLibFixed("Tuner", c, f) {}
};
class TypeLibMnSt : public TypeLibFixed {
public:
  explicit TypeLibMnSt(ItemControllerLink* c = nullptr, ProcessingFormat f = {}) : TypeLibFixed("mn2ste", c, f) {}
};
class TypeLibStMn : public TypeLibFixed {
public:
  explicit TypeLibStMn(ItemControllerLink* c = nullptr, ProcessingFormat f = {}) : TypeLibFixed("ste2mn", c, f) {}
};
class TypeLibPUSel : public TypeLibFixed {
public:
  explicit TypeLibPUSel(ItemControllerLink* c = nullptr, ProcessingFormat f = {}) : TypeLibFixed("PuSelect", c, f) {}
};
class TypeLibPatchLv : public TypeLibFixed {
public:
  explicit TypeLibPatchLv(ItemControllerLink* c = nullptr, ProcessingFormat f = {}) : TypeLibFixed("PatchLvl", c, f) {}
};
