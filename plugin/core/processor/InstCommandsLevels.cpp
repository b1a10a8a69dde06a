// Commands on the levels around the patch: patch and master level with their
// knobs and texts, the level meters of the input, output and VU stages, the
// pickup selector, the input source and the patch's name.
#include "plugin/core/processor/DspMain.h"
#include "plugin/core/controller/InstController.h"
#include "plugin/core/panels/Knob.h"
#include "plugin/core/processor/InstCommands.h"

namespace InstCommands {
namespace {

// A level a stage captured, reset to -1 for the next read; 0 without stage.
template <typename Stage>
int readLevel(const InstCommandCall& call, Stage* stage, int index) {
  // The float is always written, and the answer is kOk even when there is no stage. The template
  // takes the input and output masters and the VU stage alike.
  call.arg<float>() = stage ? stage->takeLevel(index) : 0.0f;
  return kOk;
}

// The control passed in is made for this call. If it is not a Knob it is deleted here and the
// caller gets null with kFail. A null control gives the same answer, because deleting null does
// nothing.
int handOutKnob(const InstCommandCall& call, CtrlBase* control) {
  auto* knob = dynamic_cast<Knob*>(control);
  if (!knob) delete control;
  call.arg<Knob*>() = knob;
  return result(knob != nullptr);
}

}  // namespace

// Only the edited patch's level stage supplies the knob; with no edited patch the control is null,
// so the answer is kFail.
int getPatchLevelKnob(const InstCommandCall& call) {
  Patch* edited = call.processor->getEditedPatch();
  return handOutKnob(call, edited ? edited->getPatchLevelStage().createLevelControl() : nullptr);
}

int getMasterLevelKnob(const InstCommandCall& call) {
  TypeLibOutMaster* master = call.processor->getOutMaster();
  return handOutKnob(call, master ? master->createOutputLevelControl() : nullptr);
}

// Reads the name of whichever patch is current, edited or stored.
int getPatchName(const InstCommandCall& call) {
  Patch* current = call.processor->getCurrentPatch();
  if (!current) return kFail;
  call.arg<juce::String>() = current->getCurrentName();
  return kOk;
}

int getPatchLevel(const InstCommandCall& call) { return call.processor->getPatchLevel(); }

int setPatchLevel(const InstCommandCall& call) {
  call.processor->setPatchLevel(call.a);
  return kOk;
}

// A missing output master answers step 0.
int getMasterLevel(const InstCommandCall& call) {
  TypeLibOutMaster* master = call.processor->getOutMaster();
  return master ? master->getOutputLevelStep() : 0;
}

int setMasterLevel(const InstCommandCall& call) {
  if (TypeLibOutMaster* master = call.processor->getOutMaster()) master->setOutputLevelStep(call.a);
  return kOk;
}

// The text is written only when both a current and an edited patch exist. Otherwise the caller's
// string stays as it was, and the answer is still kOk.
int getPatchLevelText(const InstCommandCall& call) {
  Patch* current = call.processor->getCurrentPatch();
  if (current && call.processor->getEditedPatch())
    call.arg<juce::String>() = current->getPatchLevelStage().getLevelText();
  return kOk;
}

int getMasterLevelText(const InstCommandCall& call) {
  if (TypeLibOutMaster* master = call.processor->getOutMaster())
    call.arg<juce::String>() = master->getOutputLevelText();
  return kOk;
}

// a picks the channel index for the input and output meters; the VU reader always reads index 0.
int readInputLevel(const InstCommandCall& call) { return readLevel(call, call.processor->getInMaster(), call.a); }

int readOutputLevel(const InstCommandCall& call) { return readLevel(call, call.processor->getOutMaster(), call.a); }

int readVuLevel(const InstCommandCall& call) { return readLevel(call, call.processor->getVuStage(), 0); }

int getPickupSelect(const InstCommandCall& call) { return call.processor->getPickupSelect(); }

int setPickupSelect(const InstCommandCall& call) {
  call.processor->setPickupSelect(call.a);
  return kOk;
}

// The input source command reads and writes the processor's input mode.
int getInputSource(const InstCommandCall& call) { return call.processor->getInputMode(); }

int setInputSource(const InstCommandCall& call) {
  call.processor->setInputMode(call.a);
  return kOk;
}

}  // namespace InstCommands
