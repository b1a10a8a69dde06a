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

// A stage whose module keeps levels in parameters 0 and 1. takeLevel
// answers a level once: 0 before any block, then the module's level after
// each block, -1 when no block ran since the last read. The level is read
// from the module when it is taken, not after every block: the audio thread
// only marks that a block ran (a module's parameters may be read on any
// thread).
template <int Levels>
class TypeLibLevelStage : public TypeLibFixed {
public:
  using TypeLibFixed::TypeLibFixed;

  void process(double** in, double** out, int n) override {
    if (!effect) return;
    TypeLib::process(in, out, n);
    state.store(kRan, std::memory_order_release);
  }
  float takeLevel(int index) {
    if (index < 0 || index >= Levels) return -1.0f;
    const unsigned ran = 1u << index, unread = ran << Levels;
    const unsigned before = state.fetch_and(~(ran | unread));
    if (before & ran) return effect->getParameter(index);
    return before & unread ? 0.0f : -1.0f;
  }

private:
  // Per level: a block ran since the last read (low bits), the level of 0
  // before any block is still unread (the bits above).
  static constexpr unsigned kRan = (1u << Levels) - 1;
  std::atomic<unsigned> state{kRan << Levels};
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
