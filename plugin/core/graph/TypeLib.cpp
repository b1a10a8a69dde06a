/*
 * Wraps one module effect as a graph item. bindModule finds the module by type name, passes it the
 * item's block size, rate and listener, and builds a step table per parameter. Step edits reach
 * the module as floats through those tables, are mirrored in currentValues when stored, and then
 * apply the type's WillSet rules; the blob saves and restores the mirrored values. Module
 * notifications come back through TypeListner to onModuleNotify.
 */
#include "plugin/core/graph/TypeLib.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugin/core/foundation/YXMLDocument.h"
#include "plugin/core/graph/DspLoader.h"
#include "plugin/core/graph/FxInstance.h"
#include "plugin/core/graph/LegacyModuleNameTable.h"
#include "plugin/core/graph/TunerLib.h"

namespace {

// Silence runs one 8-sample block on 8 channel pointers that all share the same buffer.
constexpr int kSilenceBlock = 8;
constexpr int kSilencePointers = 8;
constexpr std::size_t kTextBuffer = 65;

// One factory serves the whole process: setControlFactory installs it and every item's
// createControl reads it.
std::atomic<TypeLib::ControlFactory> controlFactory{nullptr};

int clampFormat(int format, int fallback) { return format == NetListItem::mono || format == NetListItem::stereo ? format : fallback; }

// A stereo pin uses its channel and the next: both must exist.
int clampChannel(int channel, int format, int channels) { return std::clamp(channel, 0, channels - format); }

}  // namespace

void TypeListner::notify(float value) { owner.onModuleNotify(value); }

TypeLib::TypeLib(std::string name, ItemControllerLink* owner, bool bindNow, bool loadDescription,
                 ProcessingFormat format)
    : NetListItem(owner, std::move(name)),
      tapState(std::make_unique<TapState>()),
      blockSize(format.blockSize),
      sampleRate(format.sampleRate) {
  if (typeName.empty()) return;
  if (bindNow) bindModule();
  if (loadDescription) loadTypeXml();
}

TypeLib::~TypeLib() {
  // Clears the listener first so the closing module holds no pointer to it; the listener member
  // itself is destroyed only after this body.
  if (effect) {
    effect->setListener(nullptr);
    FxInstance::closeEffect(effect);
  }
}

void TypeLib::bindModule() {
  if (bound) return;
  listener = std::make_unique<TypeListner>(*this);
  // With no loader, or no module of this name, effect stays null and the item answers with its
  // defaults.
  if (DspLoader* loader = processDspLoader()) effect = loader->findModule(typeName);
  if (effect) {
    effect->setBlockSize(blockSize.load());
    effect->setSampleRate(static_cast<float>(sampleRate.load()));
    effect->setListener(listener.get());
    // numParams comes from the module; clamping it to 0..32 gives every index below paramCount a
    // slot in the fixed arrays.
    paramCount = std::clamp<std::int32_t>(effect->getAeffect()->numParams, 0, kMaxParams);
    for (int i = 0; i < paramCount; ++i) {
      YParameterProperties record{};
      effect->getParameterProperties(i, &record.properties);
      propLibs[i] = std::make_unique<PrmPropLib>(record);
      initialValues[i] = currentValues[i] = effect->getParameter(i);
    }
  }
  // bound is set even when no module was found, so a failed lookup is not retried.
  bound = true;
}

TypeLib* TypeLib::readTypeLibBlob(const std::uint8_t* blob, ItemControllerLink* owner, ProcessingFormat format) {
  const TypeLibBlobData data = readTypeLibBlobData(blob);
  // The stored name goes through the legacy map, and the item binds only when the mapped name is
  // not empty.
  auto* item = new TypeLib(mapLegacyModuleName(data.name), owner, false, false, format);
  if (!item->typeName.empty()) item->bindModule();
  for (int i = 0; i < kMaxParams; ++i) {
    float value = data.values[i];
    // paramCount is above 0 only after a module was bound, so effect is never null inside this
    // branch.
    if (i < item->paramCount) {
      // Values from a file reach the module only as 0..1.
      if (std::isnan(value)) value = item->initialValues[i];
      // A stored 1.5 reaches both the module and currentValues as 1.0; a NaN takes the module's
      // value from bind time.
      value = std::clamp(value, 0.0f, 1.0f);
      item->effect->setParameter(i, value);
    }
    // Slots the module lacks (or all, without a module) keep what was stored.
    item->currentValues[i] = value;
  }
  return item;
}

void TypeLib::writeTypeLibBlob(std::vector<std::uint8_t>& out) const {
  TypeLibBlobData data;
  data.name = typeName;
  // All 32 current values are written, including slots the module lacks, so values read from a
  // blob come back unchanged when it is rewritten.
  std::copy(currentValues.begin(), currentValues.end(), data.values.begin());
  appendTypeLibBlobData(data, out);
}

void TypeLib::setBlockSize(int size) {
  blockSize = size;
  if (effect) effect->setBlockSize(size);
}

void TypeLib::setSampleRate(double rate) {
  sampleRate = rate;
  if (effect) effect->setSampleRate(static_cast<float>(rate));
}

void TypeLib::process(double** in, double** out, int n) {
  if (effect) effect->processDoubleReplacing(in, out, n);
}

// Requires a module: reset and setPatchLevel both check effect before calling it.
void TypeLib::processSilence(bool inPlace) {
  double silenceIn[kSilenceBlock] = {};
  double silenceOut[kSilenceBlock] = {};
  double* inputs[kSilencePointers];
  double* outputs[kSilencePointers];
  double* const input = silenceIn;
  // In place, the module reads and writes one zeroed buffer; otherwise output goes to a second
  // buffer and the input stays zero.
  double* const output = inPlace ? silenceIn : silenceOut;
  std::fill(std::begin(inputs), std::end(inputs), input);
  std::fill(std::begin(outputs), std::end(outputs), output);
  effect->processDoubleReplacing(inputs, outputs, kSilenceBlock);
}

void TypeLib::reset() {
  if (!effect) return;
  // Parameter 0 is held at 0 for one silent block and then put back; currentValues is left as it
  // was.
  const float parameter0 = effect->getParameter(0);
  effect->setParameter(0, 0.0f);
  processSilence(false);
  effect->setParameter(0, parameter0);
}

bool TypeLib::buildChain(FxChainBuilder* chain) {
  ItemPanel* panel = getPanel();
  if (!panel || !chain) return false;
  FxState state;
  std::copy(std::begin(outNodes), std::end(outNodes), state.dstNode);
  std::copy(std::begin(outPins), std::end(outPins), state.dstPin);
  std::copy(std::begin(outFlags), std::end(outFlags), state.flag);
  chain->add(panel, this, state);
  return true;
}

// Pin answers come from outside code: kept to what a graph can wire.
int TypeLib::getNumInputPins() { return effect ? std::clamp(effect->getNumInputPins(), 0, kMaxInputPins) : 1; }
// Without a module the item reports one input pin and one output pin, a stereo input and a mono
// output, each on channel 0.
int TypeLib::getNumOutputPins() { return effect ? std::clamp(effect->getNumOutputPins(), 0, kMaxOutputPins) : 1; }
int TypeLib::getInputPinFormat(int pin) { return effect ? clampFormat(effect->getInputPinFormat(pin), stereo) : stereo; }
int TypeLib::getOutputPinFormat(int pin) { return effect ? clampFormat(effect->getOutputPinFormat(pin), mono) : mono; }

int TypeLib::getInputPinChannel(int pin) {
  return effect ? clampChannel(effect->getInputPinChannel(pin), getInputPinFormat(pin), kInputChannels) : 0;
}

int TypeLib::getOutputPinChannel(int pin) {
  return effect ? clampChannel(effect->getOutputPinChannel(pin), getOutputPinFormat(pin), kOutputChannels) : 0;
}

int TypeLib::getChainInputChannel() {
  if (!effect) return -1;
  const int channel = effect->getChainInputChannel();
  return channel >= 0 && channel < kInputChannels ? channel : -1;
}

void TypeLib::setParamStep(int index, int step, bool store) {
  if (!isParam(index)) return;
  const float value = propLibs[index]->toValue(step);
  effect->setParameter(index, value);
  // With store false only the module changes; the rules below get the same flag, so their targets
  // also change only in the module.
  if (store) currentValues[index] = value;
  applyWillSetRules(index, store);
}

int TypeLib::getParamStep(int index, bool fromStored) {
  if (!isParam(index)) return 0;
  // fromStored reads the mirrored value; otherwise the module's live value is read, and the two
  // differ after an unstored edit.
  return propLibs[index]->toStep(fromStored ? currentValues[index].load() : effect->getParameter(index));
}

int TypeLib::getStepCount(int index) { return isParam(index) ? propLibs[index]->getSteps() : 0; }

std::string TypeLib::moduleText(int opcode, int index) {
  char text[kTextBuffer] = {};
  // The effect's own operations behind opcodes 6, 7 and 8.
  if (opcode == effGetParamName) effect->getParameterName(index, text);
  if (opcode == effGetParamDisplay) effect->getParameterDisplay(index, text);
  if (opcode == effGetParamLabel) effect->getParameterLabel(index, text);
  text[kTextBuffer - 1] = '\0';  // modules may fill the whole buffer
  return text;
}

std::string TypeLib::getParamFullText(int index) {
  if (!isParam(index)) return {};
  // Joined as name, " : ", display, then the label with no space: "Gain", "3.0" and "dB" give
  // "Gain : 3.0dB".
  return moduleText(effGetParamName, index) + " : " + moduleText(effGetParamDisplay, index) +
         moduleText(effGetParamLabel, index);
}

std::string TypeLib::getParamName(int index) { return isParam(index) ? moduleText(effGetParamName, index) : std::string(); }
std::string TypeLib::getParamLabel(int index) { return isParam(index) ? moduleText(effGetParamLabel, index) : std::string(); }

std::string TypeLib::getStepText(int index, int step) {
  if (!isParam(index)) return {};
  char text[kTextBuffer] = {};
  // No parameter is set here: the step's value goes straight to the module's display call, and the
  // label is appended after it.
  effect->getParameterDisplayForValue(index, propLibs[index]->toValue(step), text);
  text[kTextBuffer - 1] = '\0';
  return text + moduleText(effGetParamLabel, index);
}

void TypeLib::restoreInitialValues() {
  if (!effect) return;
  for (int i = 0; i < paramCount; ++i) {
    currentValues[i] = initialValues[i].load();
    effect->setParameter(i, initialValues[i]);
  }
}

void TypeLib::tap(int index, bool store) {
  if (!isParam(index)) return;
  const double interval = tapState->tap();
  // A first tap, or a tap after a pause longer than the window, returns 0 and changes nothing.
  if (interval == 0.0) return;
  effect->setTapTime(static_cast<float>(interval / 1000.0));
  // setTapTime takes no index, so the value at index is read back from the module after the module
  // applies the time.
  if (store) currentValues[index] = effect->getParameter(index);
  applyWillSetRules(index, store);
}

void TypeLib::setTime(int index, double seconds) {
  if (!isParam(index)) return;
  effect->setTapTime(static_cast<float>(seconds));
  // Unlike tap, setTime always stores and always runs the rules with store true.
  currentValues[index] = effect->getParameter(index);
  applyWillSetRules(index, true);
}

void TypeLib::setControlFactory(ControlFactory factory) { controlFactory.store(factory); }

std::optional<ControlDescription> TypeLib::readControlDescription(int index) {
  loadTypeXml();
  const TypeDescription* description = getDescription();
  if (!description) return std::nullopt;
  // The index filter selects the Ctrl whose index attribute matches; under find's rule, a Ctrl
  // with no index attribute passes any filter.
  const juce::XmlElement* control = description->find("Ctrls/Ctrl,index=" + std::to_string(index));
  if (!control) return std::nullopt;
  const auto integer = [control](const char* path, int fallback) {
    return YXMLDocument::getElementInt(control, path, fallback);
  };
  ControlDescription described;
  described.type = YXMLDocument::getElementText(control, "Type").toStdString();
  described.imageName = YXMLDocument::getElementText(control, "Img").toStdString();
  described.imageFolder = typeName;
  described.controlIndex = index;
  // Attributes and elements missing from the XML take the fallbacks given here: prm 0, prm2 -1,
  // Max -1, ParamOfIndex -1, and 0 for the rest.
  described.paramIndex = control->getIntAttribute("prm", 0);
  described.param2Index = control->getIntAttribute("prm2", -1);
  described.max = integer("Max", -1);
  described.x = integer("PosX", 0);
  described.y = integer("PosY", 0);
  described.width = integer("Width", 0);
  described.height = integer("Height", 0);
  described.centreX = integer("CenterX", 0);
  described.centreY = integer("CenterY", 0);
  described.subCtrl = integer("SubCtrl", 0) != 0;
  described.toolTipDisabled = integer("DisableToolTip", 0) != 0;
  described.initWhenCtrlClick = integer("InitWhenCtrlClick", 0) != 0;
  described.onIfNotMin = integer("OnIfNotMin", 0);
  described.slWidth = integer("SlWidth", 0);
  described.slHeight = integer("SlHeight", 0);
  described.paramOfIndex = integer("ParamOfIndex", -1);
  described.delta = integer("Delta", 0);

  // "prm" comes from an archive: a parameter the module lacks has no steps.
  if (const PrmPropLib* table = getPropLib(described.paramIndex)) {
    described.defaultStep = table->toStep(initialValues[described.paramIndex]);
    described.currentStep = table->toStep(currentValues[described.paramIndex]);
  }
  described.steps = getStepCount(described.paramIndex);
  if (described.param2Index != -1) {
    described.steps2 = getStepCount(described.param2Index);
    if (const PrmPropLib* table = getPropLib(described.param2Index)) described.value2 = table->toStep(currentValues[described.param2Index]);
  }

  if (const juce::XmlElement* areas = YXMLDocument::findElement(control, "CollisionAreas")) {
    for (const juce::XmlElement* area : areas->getChildIterator()) {
      if (!area->getTagName().equalsIgnoreCase("CollisionArea")) continue;
      ControlHitArea hit;
      // Only the exact attribute value "Circle" makes a circle; any other shape, or none at all,
      // reads the Rect values.
      hit.circle = area->getStringAttribute("shape") == "Circle";
      if (hit.circle) {
        hit.radius = YXMLDocument::getElementInt(area, "Radius", 0);
      } else {
        hit.x = YXMLDocument::getElementInt(area, "Rect/X", 0);
        hit.y = YXMLDocument::getElementInt(area, "Rect/Y", 0);
        hit.width = YXMLDocument::getElementInt(area, "Rect/Width", 0);
        hit.height = YXMLDocument::getElementInt(area, "Rect/Height", 0);
      }
      described.hitAreas.push_back(hit);
    }
  }
  return described;
}

CtrlBase* TypeLib::createControl(int index) {
  const ControlFactory factory = controlFactory.load();
  // With no factory installed, the description is never read.
  if (!factory) return nullptr;
  const std::optional<ControlDescription> described = readControlDescription(index);
  return described ? factory(*described) : nullptr;
}

void TypeLib::applyWillSetRules(int index, bool store) {
  if (!isParam(index)) return;
  for (const WillSetRule& rule : getWillSetRules()) {
    if (rule.controlParam != index) continue;
    // Targets the module does not have are skipped.
    if (rule.targetParam < 0 || rule.targetParam >= paramCount) continue;
    // The rule's step is converted with the edited parameter's step table, not with the target's.
    const float value = propLibs[index]->toValue(rule.step);
    effect->setParameter(rule.targetParam, value);
    if (store) currentValues[rule.targetParam] = value;
  }
}

void TypeLib::onModuleNotify(float value) {
  if (!listener) return;
  switch (listener->mode) {
    case Y_VstListner::pitchDetected:
      if (controller) controller->postTunerPitchDetect(value);
      break;
    case Y_VstListner::noteRequest: {
      TunerLib* tuner = controller ? controller->getTunerLib() : nullptr;
      // 0 means "cannot tell": no tuner, or a pitch that is no frequency.
      if (tuner && tuner->canTell(value)) {
        const std::int32_t note = tuner->frequencyToNote(value).note;
        // The tuner counts from A = 0, while this answer counts from C: A (0) gives 10, C (3)
        // gives 1, and G sharp (11) gives 9.
        listener->note = (note + 9) % 12 + 1;
      } else {
        listener->note = 0;
      }
      break;
    }
    case Y_VstListner::uiUpdate: {
      // The value is clamped before the int cast, which would overflow for large floats; NaN and
      // infinities become step 0.
      const std::int32_t step = std::isfinite(value) ? static_cast<std::int32_t>(std::clamp(value, -1e9f, 1e9f)) : 0;
      // The panel is refreshed directly and the controller is told as well, each only when
      // present.
      if (ItemPanel* panel = getPanel()) panel->refreshValues(step, false);
      if (controller) controller->postUpdateUIFromDSP(this, step);
      break;
    }
    default: break;
  }
}

// The value getters accept any of the 32 slots, while getPropLib accepts only parameters the
// module has.
float TypeLib::getCurrentValue(int index) const { return index >= 0 && index < kMaxParams ? currentValues[index].load() : 0.0f; }
float TypeLib::getInitialValue(int index) const { return index >= 0 && index < kMaxParams ? initialValues[index].load() : 0.0f; }
const PrmPropLib* TypeLib::getPropLib(int index) const { return index >= 0 && index < paramCount ? propLibs[index].get() : nullptr; }
