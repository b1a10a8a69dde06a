/*
 * Builds the signal bar: a label, fold, pickup and input-source buttons, meters, a logo, and two
 * knobs taken from the controller. Button clicks either send controller commands or switch the
 * layout by message, and layoutState records the current layout. The knobs are not child
 * components. The bar paints them itself and forwards its own mouse events to them, using KnobRoad
 * to pick each knob's commands. dragging holds the knob grabbed from mouseDown until mouseUp.
 * patchTipShown and masterTipShown keep the shared tooltip from being placed again on every move.
 */
#include "plugin/editor/SectionSignal.h"

#include "plugin/core/controller/InstCommandDispatcher.h"
#include "plugin/core/controller/InstContMesBase.h"
#include "plugin/core/hub/QOVToolTip.h"
#include "plugin/core/panels/Knob.h"
#include "plugin/editor/CPUMeter.h"
#include "plugin/editor/DragCursor.h"
#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/Logo.h"
#include "plugin/editor/LvMeter.h"
#include "plugin/editor/SignalBarLabel.h"

namespace {

// Cursor kinds handed to setDragCursor through setKnobCursor.
constexpr int kPointingHand = 4;
constexpr int kArrow = 0;

// The button draws only its image over a transparent background, and clicking it does not take
// keyboard focus.
std::unique_ptr<juce::DrawableButton> imageButton(const char* name, juce::Rectangle<int> bounds) {
  auto button = std::make_unique<juce::DrawableButton>(name, juce::DrawableButton::ImageRaw);
  button->setColour(juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
  button->setColour(juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
  button->setMouseClickGrabsKeyboardFocus(false);
  button->setBounds(bounds);
  return button;
}

// `off` while not toggled, pressed or not; `on` while toggled.
void setPictures(juce::DrawableButton& button, const juce::Image& off, const juce::Image& on) {
  const juce::DrawableImage offPicture(off);
  const juce::DrawableImage onPicture(on);
  // The over images are null, so JUCE uses the normal picture for hover; the button keeps its own
  // copies, so the locals may go.
  button.setImages(&offPicture, nullptr, &offPicture, nullptr, &onPicture, nullptr, &onPicture);
}

// A fold button's picture, drawn 29 x 26, shown at 24 x 21.
juce::Image foldPicture(const char* name) {
  // Rescaled once at load time with medium quality, not on every paint.
  return EditorArtwork::image(name).rescaled(24, 21, juce::Graphics::mediumResamplingQuality);
}

std::unique_ptr<juce::DrawableButton> toggleButton(const char* name, juce::Rectangle<int> bounds, const juce::Image& off,
                                                   const juce::Image& on) {
  auto button = imageButton(name, bounds);
  setPictures(*button, off, on);
  // These buttons flip their own toggle state on click, before buttonClicked runs.
  button->setClickingTogglesState(true);
  return button;
}


}  // namespace

SectionSignal::SectionSignal(EditorControllerLink& link) : QOVComponent(link), patchName("patchName", {}) {
  styleSignalBarLabel(patchName, 13.0f, juce::Justification::centredLeft);
  patchName.setBounds(177, 6, 192, 14);
  addAndMakeVisible(patchName);

  foldButtonV = toggleButton("foldButtonV", {3, 23, 24, 21}, foldPicture("fold_v_off.png"), foldPicture("fold_v_on.png"));
  foldButtonS = toggleButton("foldButtonS", {3, 2, 24, 21}, foldPicture("fold_s_off.png"), foldPicture("fold_s_on.png"));

  // Pickup values 0 to 2 each have a picture; showPickup picks among them.
  for (int value = 0; value < 3; ++value)
    pickupImages[static_cast<std::size_t>(value)] = EditorArtwork::image("pickup_" + juce::String(value) + ".png");
  // The pickup selector does not toggle; showPickup(0) gives it pictures before the first load.
  puSel = imageButton("puSel", {99, 17, 77, 34});
  showPickup(0);

  const juce::Image sourceOff = EditorArtwork::image("input_source_off.png");
  const juce::Image sourceOn = EditorArtwork::image("input_source_on.png");
  inputSourceL = toggleButton("inputSourceL", {39, 18, 25, 11}, sourceOff, sourceOn);
  inputSourceR = toggleButton("inputSourceR", {68, 18, 25, 11}, sourceOff, sourceOn);
  inputSourceStereo = toggleButton("inputSourceStereo", {68, 34, 25, 11}, sourceOff, sourceOn);

  for (juce::Button* button : {static_cast<juce::Button*>(foldButtonV.get()), static_cast<juce::Button*>(foldButtonS.get()),
                               static_cast<juce::Button*>(puSel.get()), static_cast<juce::Button*>(inputSourceL.get()),
                               static_cast<juce::Button*>(inputSourceR.get()),
                               static_cast<juce::Button*>(inputSourceStereo.get())}) {
    button->addListener(this);
    addAndMakeVisible(button);
  }
  // Putting the three buttons in one radio group makes JUCE turn the other two off when one turns
  // on.
  for (juce::Button* button : {inputSourceL.get(), inputSourceR.get(), inputSourceStereo.get()})
    button->setRadioGroupId(kInputSourceGroup);

  cpuMeter = std::make_unique<CPUMeter>(controller);
  cpuMeter->setBounds(466, 12, 39, 33);
  // The second argument picks the meter: 0 for input, 1 for output.
  inputMeter = std::make_unique<LvMeter>(controller, 0);
  inputMeter->setBounds(205, 28, 70, 10);
  outputMeter = std::make_unique<LvMeter>(controller, 1);
  outputMeter->setBounds(322, 28, 70, 10);
  logo = std::make_unique<Logo>(controller);
  logo->setBounds(510, 1, 84, 39);
  for (juce::Component* child : {static_cast<juce::Component*>(cpuMeter.get()), static_cast<juce::Component*>(inputMeter.get()),
                                 static_cast<juce::Component*>(outputMeter.get()), static_cast<juce::Component*>(logo.get())}) {
    child->setMouseClickGrabsKeyboardFocus(false);
    addAndMakeVisible(child);
  }

  // The bar takes ownership of the returned knob; if the command fails or returns null, that knob
  // stays absent, and every use checks for it.
  Knob* knob = nullptr;
  if (controller.dispatchPointerCommand(InstCommand::getPatchLevelKnob, &knob) == InstCommand::kSuccess && knob != nullptr) {
    patchLevelKnob.reset(knob);
    patchLevelKnob->setBounds({397, 5, 32, 34});
    patchLevelKnob->setListener(this);
  }
  // Cleared so that a failing second call cannot leave the first knob's pointer to be owned twice.
  knob = nullptr;
  if (controller.dispatchPointerCommand(InstCommand::getMasterLevelKnob, &knob) == InstCommand::kSuccess && knob != nullptr) {
    masterLevelKnob.reset(knob);
    masterLevelKnob->setBounds({434, 5, 32, 34});
    masterLevelKnob->setListener(this);
  }
}

// Children are detached before the member pointers that own them are destroyed.
SectionSignal::~SectionSignal() { removeAllChildren(); }

void SectionSignal::setPatchName(const juce::String& name) {
  const int program = controller.dispatchCommand(InstCommand::getCurrentProgram, 0, 0, 0, nullptr);
  // The program number is padded to three digits, so program 5 with name Clean reads "005: Clean".
  patchName.setText(juce::String::formatted("%03d", program) + ": " + name, juce::dontSendNotification);
}

void SectionSignal::loadFromController() {
  juce::String name;
  // If the name cannot be read, the label is cleared rather than showing a number without a name.
  if (controller.dispatchPointerCommand(InstCommand::getPatchName, &name) == InstCommand::kSuccess)
    setPatchName(name);
  else
    patchName.setText({}, juce::dontSendNotification);
  showPickup(controller.dispatchCommand(InstCommand::getPickupSelect, 0, 0, 0, nullptr));
  showInputSource(controller.dispatchCommand(InstCommand::getInputSource, 0, 0, 0, nullptr));
  if (patchLevelKnob) patchLevelKnob->setValue(controller.dispatchCommand(InstCommand::getPatchLevel, 0, 0, 0, nullptr));
  if (masterLevelKnob) masterLevelKnob->setValue(controller.dispatchCommand(InstCommand::getMasterLevel, 0, 0, 0, nullptr));
  repaint();
}

// Unlike loadFromController, this ignores a failed name read (showing the number with an empty
// name) and leaves the input source and master level alone.
void SectionSignal::updatePatchDisplay() {
  juce::String name;
  controller.dispatchPointerCommand(InstCommand::getPatchName, &name);
  setPatchName(name);
  showPickup(controller.dispatchCommand(InstCommand::getPickupSelect, 0, 0, 0, nullptr));
  if (patchLevelKnob) patchLevelKnob->setValue(controller.dispatchCommand(InstCommand::getPatchLevel, 0, 0, 0, nullptr));
  repaint();
}

void SectionSignal::showPickup(int value) {
  // Any value other than 1 or 2 is shown as 0; the next value cycles 0→1→2→0, so a shown 2 makes
  // the next one 0.
  const int shown = value == 1 || value == 2 ? value : 0;
  nextPickup = (shown + 1) % 3;
  // The toggled pictures never show: the selector does not toggle.
  setPictures(*puSel, pickupImages[static_cast<std::size_t>(shown)], pickupImages[static_cast<std::size_t>(nextPickup)]);
}

void SectionSignal::showInputSource(int source) {
  juce::Button* buttons[] = {inputSourceL.get(), inputSourceR.get(), inputSourceStereo.get()};
  // Out-of-range sources change nothing; otherwise the radio group turns the other two off without
  // notifying.
  if (source >= 0 && source < 3) buttons[source]->setToggleState(true, juce::dontSendNotification);
}

void SectionSignal::switchLayout(int layout) {
  // Set before sending, because the message is handled at once and the new layout may look at the
  // state.
  layoutState = layout;
  controller.sendInstContMes(new InstContMesLayoutChg(layout));
}

void SectionSignal::buttonClicked(juce::Button* button) {
  // JUCE has flipped the clicked fold button already: foldButtonS is on in
  // the narrow and minimal layouts, foldButtonV in the minimal one only.
  if (button == foldButtonV.get()) {
    // From minimal the V button goes to narrow, and from any other layout to minimal. Leaving full
    // that way also turns S on, keeping the rule above.
    const int from = layoutState;
    switchLayout(from == minimal ? narrow : minimal);
    if (from == full && !foldButtonS->getToggleState()) foldButtonS->setToggleState(true, juce::dontSendNotification);
    return;
  }
  if (button == foldButtonS.get()) {
    // From full the S button goes to narrow, and from any other layout to full. Leaving minimal
    // also turns V off; for example, minimal → full leaves both off.
    const int from = layoutState;
    switchLayout(from == full ? narrow : full);
    if (from == minimal && foldButtonV->getToggleState()) foldButtonV->setToggleState(false, juce::dontSendNotification);
    return;
  }
  if (button == puSel.get()) {
    // While the stored patch is current, the pickup selector ignores clicks.
    if (inactive) return;
    // The value comes from nextPickup, which showPickup set when it last drew the selector.
    const int value = nextPickup;
    controller.dispatchCommand(InstCommand::setPickupSelect, value, 0, 0, nullptr);
    showPickup(value);
    controller.dispatchCommand(InstCommand::markPatchEdited, 0, 0, 0, nullptr);
    return;
  }
  // The radio group also reports the button it turns off: only the one
  // that is on names the source.
  const juce::Button* sources[] = {inputSourceL.get(), inputSourceR.get(), inputSourceStereo.get()};
  for (int source = 0; source < 3; ++source)
    if (button == sources[source] && button->getToggleState())
      controller.dispatchCommand(InstCommand::setInputSource, source, 0, 0, nullptr);
}

void SectionSignal::paint(juce::Graphics& g) {
  // The knobs are drawn here because they are not child components.
  if (patchLevelKnob) patchLevelKnob->draw(g);
  if (masterLevelKnob) masterLevelKnob->draw(g);
}

SectionSignal::KnobRoad SectionSignal::road(Dragging which) {
  // Only the patch level belongs to the patch, so only it marks the patch edited.
  if (which == patchLevel)
    return {patchLevelKnob.get(), InstCommand::setPatchLevel, InstCommand::getPatchLevelText, true, &patchTipShown};
  return {masterLevelKnob.get(), InstCommand::setMasterLevel, InstCommand::getMasterLevelText, false, &masterTipShown};
}

bool SectionSignal::isOver(const Knob* knob, const juce::MouseEvent& e) const {
  // A missing knob is never under the pointer; the event must already be relative to the bar.
  return knob != nullptr && knob->hitTest(e.x, e.y);
}

void SectionSignal::sendLevel(const KnobRoad& r) {
  controller.dispatchCommand(r.setCommand, r.knob->getValue(), 0, 0, nullptr);
  if (r.marksEdited) controller.dispatchCommand(InstCommand::markPatchEdited, 0, 0, 0, nullptr);
}

void SectionSignal::showTipText(const KnobRoad& r) {
  juce::String text;
  // The text is fetched even when no tooltip exists; it is shown only if one has been created.
  controller.dispatchPointerCommand(r.textCommand, &text);
  if (QOVToolTip* tip = QOVToolTip::ifCreated()) {
    tip->setText(text);
    tip->repaint();
  }
}

void SectionSignal::hideTip() {
  if (QOVToolTip* tip = QOVToolTip::ifCreated()) tip->hideTip();
}

void SectionSignal::mouseDown(const juce::MouseEvent& event) {
  const juce::MouseEvent e = event.getEventRelativeTo(this);
  for (Dragging which : {patchLevel, masterLevel}) {
    const KnobRoad r = road(which);
    // The master level is no part of the patch: it works while the stored
    // patch is current.
    if (!isOver(r.knob, e) || (which == patchLevel && inactive)) continue;
    // The knob handles the press first, so a Ctrl-click has already reset it when the value is
    // read below.
    r.knob->mouseDown(e);
    if (e.mods.isCtrlDown()) {
      // The knob took its default: set, but the patch is not edited.
      controller.dispatchCommand(r.setCommand, r.knob->getValue(), 0, 0, nullptr);
      showTipText(r);
    } else {
      // A plain press starts a drag; the knob stays grabbed until mouseUp.
      dragging = which;
    }
  }
  repaint();
}

void SectionSignal::mouseDrag(const juce::MouseEvent& event) {
  // Drags that did not start on an enabled knob do nothing.
  if (dragging == none) return;
  const juce::MouseEvent e = event.getEventRelativeTo(this);
  const KnobRoad r = road(static_cast<Dragging>(dragging));
  r.knob->mouseDrag(e);
  // Each drag step sends the level at once and refreshes the tooltip text.
  sendLevel(r);
  showTipText(r);
  setKnobCursor(kPointingHand);
  repaint();
}

void SectionSignal::mouseUp(const juce::MouseEvent& event) {
  const juce::MouseEvent e = event.getEventRelativeTo(this);
  if (dragging != none) {
    const KnobRoad r = road(static_cast<Dragging>(dragging));
    // The final value is sent before the knob sees the release.
    sendLevel(r);
    repaint();
    r.knob->mouseUp(e);
  }
  const QOVToolTip* tip = QOVToolTip::ifCreated();
  if (tip != nullptr && tip->isVisible() && dragging != none) {
    const KnobRoad r = road(static_cast<Dragging>(dragging));
    // The tooltip stays up as a hover tip while the pointer is still on the knob; otherwise it is
    // hidden and the flag reset, so the next entry places it again.
    if (!isOver(r.knob, e)) {
      setKnobCursor(kArrow);
      *r.tipShown = false;
      hideTip();
    }
  }
  // Cleared last, because the tooltip check above still needs the knob that was dragged.
  dragging = none;
}

void SectionSignal::mouseMove(const juce::MouseEvent& event) {
  const juce::MouseEvent e = event.getEventRelativeTo(this);
  // The first knob under the pointer wins; its text is refreshed on every move.
  for (Dragging which : {patchLevel, masterLevel}) {
    const KnobRoad r = road(which);
    if (!isOver(r.knob, e)) continue;
    showTipText(r);
    // The tooltip is placed and shown only on entering the knob, not on every move.
    if (!*r.tipShown) {
      if (QOVToolTip* tip = QOVToolTip::ifCreated()) {
        const juce::Point<int> screen = e.getScreenPosition();
        tip->placeNear(screen.x, screen.y);
        tip->showTip();
      }
      *r.tipShown = true;
    }
    setKnobCursor(kPointingHand);
    return;
  }
  // Off both knobs: both flags reset and the tooltip hidden.
  setKnobCursor(kArrow);
  patchTipShown = false;
  masterTipShown = false;
  hideTip();
}

void SectionSignal::mouseExit(const juce::MouseEvent& event) {
  const juce::MouseEvent e = event.getEventRelativeTo(this);
  const QOVToolTip* tip = QOVToolTip::ifCreated();
  // Nothing is done unless the tooltip is showing and the pointer has left both knobs.
  if (tip == nullptr || !tip->isVisible() || isOver(patchLevelKnob.get(), e) || isOver(masterLevelKnob.get(), e)) return;
  setKnobCursor(kArrow);
  patchTipShown = false;
  masterTipShown = false;
  hideTip();
}

// cursorSet is passed along with every cursor change.
void SectionSignal::setKnobCursor(int kind) { setDragCursor(*this, kind, cursorSet); }
