// A test module that overrides every operation a module host calls. Each
// override reports itself through the host's listener (mode = its probe id),
// and answers with values the host test can tell apart from the defaults.
#include <cstdio>
#include <cstring>

#include "modules/octave/module_export.h"
#include "tests/modules/probe_ids.h"

namespace {

class ProbeEffect : public Y_TypeBase {
public:
  // Inputs and outputs are set to one each, and double processing is enabled, so the host can
  // offer both the float and the double path.
  explicit ProbeEffect(audioMasterCallback host) : Y_TypeBase(host, 1, 2) {
    setNumInputs(1);
    setNumOutputs(1);
    canDoubleReplacing(true);
  }
  ~ProbeEffect() override { report(probe::destructor, 0.0f); }

  // The opcode is reported before forwarding. The base dispatch may call other overrides, which
  // then report after this one.
  VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override {
    report(probe::dispatcher, static_cast<float>(opcode));
    return Y_TypeBase::dispatcher(opcode, index, value, ptr, opt);
  }
  void setSampleRate(float rate) override { report(probe::setSampleRate, rate); }
  void setBlockSize(VstInt32 size) override { report(probe::setBlockSize, static_cast<float>(size)); }
  // The float path triples and the double path doubles, so the host test can tell from the output
  // which path ran.
  void processReplacing(float** in, float** out, VstInt32 n) override {
    for (VstInt32 i = 0; i < n; ++i) out[0][i] = 3.0f * in[0][i];
    report(probe::processReplacing, static_cast<float>(n));
  }
  void processDoubleReplacing(double** in, double** out, VstInt32 n) override {
    for (VstInt32 i = 0; i < n; ++i) out[0][i] = 2.0 * in[0][i];
    report(probe::processDoubleReplacing, static_cast<float>(n));
  }
  // Only indices 0 and 1 are stored; others are dropped. Every call is still reported with its
  // value.
  void setParameter(VstInt32 index, float value) override {
    if (index >= 0 && index < 2) values_[index] = value;
    report(probe::setParameter, value);
  }
  float getParameter(VstInt32 index) override {
    report(probe::getParameter, static_cast<float>(index));
    // An index outside 0..1 answers -1, which no stored value in the test reaches by default.
    return index >= 0 && index < 2 ? values_[index] : -1.0f;
  }
  AEffect* getAeffect() override {
    report(probe::getAeffect, 0.0f);
    return Y_TypeBase::getAeffect();
  }
  bool getParameterProperties(VstInt32 index, VstParameterProperties* properties) override {
    report(probe::getParameterProperties, static_cast<float>(index));
    // The properties are treated as the module's extended record. The call writes the marker
    // values 0.5 for stepFloat and 9 into moduleBytes[3], and leaves all other bytes as the caller
    // passed them.
    auto* record = reinterpret_cast<YParameterProperties*>(properties);
    record->properties.stepFloat = 0.5f;
    record->moduleBytes[3] = 9;
    return true;
  }
  // Each pin answer adds a fixed offset to the pin number: 10 for input format, 20 for output
  // format, 30 for input channel and 40 for output channel. This lets the host test check that
  // both the call and its argument reached the module.
  VstInt32 getNumInputPins() override { return reportAndAnswer(probe::getNumInputPins, 0, 3); }
  VstInt32 getNumOutputPins() override { return reportAndAnswer(probe::getNumOutputPins, 0, 4); }
  VstInt32 getInputPinFormat(VstInt32 pin) override { return reportAndAnswer(probe::getInputPinFormat, pin, 10 + pin); }
  VstInt32 getOutputPinFormat(VstInt32 pin) override { return reportAndAnswer(probe::getOutputPinFormat, pin, 20 + pin); }
  VstInt32 getInputPinChannel(VstInt32 pin) override { return reportAndAnswer(probe::getInputPinChannel, pin, 30 + pin); }
  VstInt32 getOutputPinChannel(VstInt32 pin) override { return reportAndAnswer(probe::getOutputPinChannel, pin, 40 + pin); }
  VstInt32 getChainInputChannel() override { return reportAndAnswer(probe::getChainInputChannel, 0, 5); }
  // The listener is stored before reporting, so setListener is itself announced to the new
  // listener.
  void setListener(Y_VstListner* listener) override {
    listener_ = listener;
    report(probe::setListener, 1.0f);
  }
  void getParameterDisplayForValue(VstInt32 index, float value, char* text) override {
    // At most 8 characters plus the terminator are written. For example, index 1 and value 0.5
    // give "1:0.50".
    std::snprintf(text, 9, "%d:%.2f", static_cast<int>(index), static_cast<double>(value));
    report(probe::getParameterDisplayForValue, value);
  }
  VstInt32 getTypeFlag() override { return reportAndAnswer(probe::getTypeFlag, 0, 77); }
  void setTapTime(float seconds) override { report(probe::setTapTime, seconds); }

private:
  // Without a listener, reports are silent. The id is set before notify, so the listener can read
  // which operation the value belongs to.
  void report(std::int32_t id, float value) {
    if (!listener_) return;
    listener_->mode = id;
    listener_->notify(value);
  }
  VstInt32 reportAndAnswer(std::int32_t id, VstInt32 argument, VstInt32 answer) {
    report(id, static_cast<float>(argument));
    return answer;
  }

  Y_VstListner* listener_ = nullptr;
  float values_[2] = {};
};

}  // namespace

// Y_MODULE_EXPORT is what makes ProbeEffect the module's effect, loadable by the host.
Y_MODULE_EXPORT(ProbeEffect)
