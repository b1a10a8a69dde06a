// The graph item of one effect type: binds one module effect by the type's
// name and turns its float parameters into the integer steps that panels,
// patches and the assigner use.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin/core/graph/ControlDescription.h"
#include "plugin/core/graph/NetListItem.h"
#include "plugin/core/graph/PrmPropLib.h"
#include "plugin/core/graph/ProcessingFormat.h"
#include "plugin/core/graph/TapState.h"
#include "plugin/core/graph/TypeLibBlob.h"

class TypeLib;

// The listener a bound module reports to.
class TypeListner : public Y_VstListner {
public:
  explicit TypeListner(TypeLib& owner) : owner(owner) {}
  void notify(float value) override;

private:
  TypeLib& owner;
};

class TypeLib : public NetListItem {
public:
  static constexpr std::int32_t kMaxParams = 32;
  // Builds a control from its description; null for an unknown "Type".
  using ControlFactory = CtrlBase* (*)(const ControlDescription& described);

  // The module is bound (now or later) with the given format; a graph the
  // item is inserted into then tells it the graph's own.
  TypeLib(std::string typeName, ItemControllerLink* controller, bool bindNow, bool loadDescription,
          ProcessingFormat format = {});
  ~TypeLib() override;

  // An item from its stored blob (kTypeLibBlobSize bytes).
  static TypeLib* readTypeLibBlob(const std::uint8_t* blob, ItemControllerLink* controller,
                                  ProcessingFormat format = {});
  void writeTypeLibBlob(std::vector<std::uint8_t>& out) const;

  // Binds once, telling the module the item's current block size and rate.
  void bindModule();
  ProcessingFormat getFormat() const { return {blockSize.load(), sampleRate.load()}; }

  // Graph operations.
  void setBlockSize(int size) override;
  void setSampleRate(double rate) override;
  void process(double** in, double** out, int n) override;
  void reset() override;
  bool buildChain(FxChainBuilder* chain) override;
  int getNumInputPins() override;
  int getNumOutputPins() override;
  int getInputPinFormat(int pin) override;
  int getOutputPinFormat(int pin) override;
  int getInputPinChannel(int pin) override;
  int getOutputPinChannel(int pin) override;
  int getChainInputChannel() override;

  // Parameter operations.
  void setParamStep(int index, int step, bool store) override;
  int getParamStep(int index, bool fromStored) override;
  int getStepCount(int index) override;
  std::string getParamFullText(int index) override;
  int getNumParams() override { return paramCount; }
  void restoreInitialValues() override;
  void tap(int index, bool store) override;
  void setTime(int index, double seconds) override;
  CtrlBase* createControl(int index) override;

  virtual std::string getStepText(int index, int step);
  virtual std::string getParamName(int index);
  virtual std::string getParamLabel(int index);
  virtual void onModuleNotify(float value);

  bool hasModule() const { return effect != nullptr; }
  Y_TypeBase* getEffect() const { return effect; }
  TypeListner* getListener() const { return listener.get(); }
  float getCurrentValue(int index) const;
  float getInitialValue(int index) const;
  const PrmPropLib* getPropLib(int index) const;

  // The control of a "Ctrls/Ctrl" index as the description and module give
  // it; nothing when the description has no such control.
  std::optional<ControlDescription> readControlDescription(int index);
  // Controls come from the panels library; until it installs its factory
  // items build none.
  static void setControlFactory(ControlFactory factory);

  // Tap-tempo clock (tests inject one).
  void setTapClock(TapState::Clock clock) { tapState = std::make_unique<TapState>(std::move(clock)); }

protected:
  // Runs one block of 8 samples of silence (in place when inPlace).
  void processSilence(bool inPlace);
  void applyWillSetRules(int index, bool store);
  bool isParam(int index) const { return effect && index >= 0 && index < paramCount && propLibs[index]; }
  // The module's text through opcode 6, 7 or 8, cut at 64 characters.
  std::string moduleText(int opcode, int index);

  bool bound = false;
  Y_TypeBase* effect = nullptr;
  std::int32_t paramCount = 0;
  std::unique_ptr<TypeListner> listener;
  std::unique_ptr<TapState> tapState;
  std::array<std::unique_ptr<PrmPropLib>, kMaxParams> propLibs;
  // Written by the message thread, the audio thread (assigner) and the
  // device callback thread alike.
  std::array<std::atomic<float>, kMaxParams> initialValues{};
  std::array<std::atomic<float>, kMaxParams> currentValues{};
  std::atomic<int> blockSize{0};
  std::atomic<double> sampleRate{44100.0};
};
