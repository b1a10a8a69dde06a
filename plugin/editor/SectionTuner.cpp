/*
 * Turns detected pitches into the tuner page's picture and its buttons into TunerLib settings.
 * setFreq converts a pitch to cents through TunerLib, aims the lamp fan, stores note and string,
 * stamps the time and starts the tick. timerCallback steps the fan, drops the note after the
 * time-out and repaints the changed areas, and paint draws everything from that state. The
 * TunerLib pointer is fetched once at construction and may stay null, so each use of it is
 * guarded; without it the display stays at no pitch.
 */
#include "plugin/editor/SectionTuner.h"

#include <cmath>

#include "plugin/core/controller/InstCommandDispatcher.h"
#include "plugin/core/graph/TunerLib.h"
#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/QovJuce_TunerButtons.h"

namespace {

// Where the pictures sit on the page.
const juce::Point<int> kLampArcAt{53, 57};
const juce::Point<int> kFlatArrowAt{96, 124};
const juce::Point<int> kSharpArrowAt{225, 124};
const juce::Point<int> kNoteAt{153, 121};
// Top-left corner of each lamp picture, index 10 being the centre; y falls to 60 toward the middle
// so the lamps follow the arc.
constexpr std::array<int, TunerLampFan::kLamps> kLampX{54,  64,  75,  86,  97,  108, 118, 129, 139, 149, 160,
                                                       172, 183, 194, 204, 215, 226, 236, 247, 257, 268};
constexpr std::array<int, TunerLampFan::kLamps> kLampY{69, 67, 65, 63, 62, 61, 60, 60, 60, 60, 60,
                                                       60, 60, 60, 60, 61, 62, 63, 65, 67, 69};
const juce::Rectangle<int> kReferenceText{145, 340, 50, 14};
const juce::Rectangle<int> kModeText{140, 270, 60, 14};
const juce::Colour kTextColour{0, 150, 255};
constexpr float kTextHeight = 13.333333f;

juce::Image picture(const char* name) { return EditorArtwork::image(name); }

// Appends the index as two digits: stem "tuner_note_" with index 3 loads "tuner_note_03.png".
juce::Image numberedPicture(const char* stem, int index) {
  return EditorArtwork::image(juce::String(stem) + juce::String(index).paddedLeft('0', 2) + ".png");
}

// The lit button tells the flat mode: 1 for one semitone, 2 for two.
int flatModeOf(bool flatOn, bool doubleFlatOn) { return flatOn ? 1 : doubleFlatOn ? 2 : 0; }

}  // namespace

SectionTuner::SectionTuner(EditorControllerLink& link, Clock steadyClock)
    : QOVComponent(link), clock(std::move(steadyClock)), modeLink(&modes.first()) {
  // Fills tunerLib through the controller; if it stays null, pitches, reference steps and flat
  // clicks below do nothing.
  controller.dispatchPointerCommand(InstCommand::getTunerLib, &tunerLib);

  background = picture("tuner_back.png");
  lampArc = picture("tuner_lamp_arc.png");
  centreLamp = picture("tuner_lamp_centre.png");
  lamp = picture("tuner_lamp.png");
  flatOff = picture("tuner_flat_off.png");
  sharpOff = picture("tuner_sharp_off.png");
  flatOn = picture("tuner_flat_on.png");
  sharpOn = picture("tuner_sharp_on.png");
  noNote = picture("tuner_no_note.png");
  // Twelve note pictures indexed 0..11 and seven string pictures 0..6; paintNote draws only an
  // index within these bounds.
  for (std::size_t i = 0; i < noteImages.size(); ++i) noteImages[i] = numberedPicture("tuner_note_", static_cast<int>(i));
  for (std::size_t i = 0; i < stringImages.size(); ++i)
    stringImages[i] = numberedPicture("tuner_string_", static_cast<int>(i));

  modeDown = std::make_unique<QovJuce_TunerDown>("modeDown", picture("tuner_down.png"), picture("tuner_down_pressed.png"));
  modeUp = std::make_unique<QovJuce_TunerUp>("modeUp", picture("tuner_up.png"), picture("tuner_up_pressed.png"));
  pitchDown = std::make_unique<QovJuce_TunerDown>("pitchDown", picture("tuner_down.png"), picture("tuner_down_pressed.png"));
  pitchUp = std::make_unique<QovJuce_TunerUp>("pitchUp", picture("tuner_up.png"), picture("tuner_up_pressed.png"));
  doubleFlat = std::make_unique<QovJuce_TunerBB>("doubleFlat", picture("tuner_bb_off.png"), picture("tuner_bb_on.png"));
  flat = std::make_unique<QovJuce_TunerB>("flat", picture("tuner_b_off.png"), picture("tuner_b_on.png"));
  const std::pair<juce::Button*, juce::Rectangle<int>> placed[] = {
      {modeDown.get(), {109, 255, 38, 40}}, {modeUp.get(), {199, 255, 38, 40}},     {pitchDown.get(), {109, 326, 38, 40}},
      {pitchUp.get(), {199, 326, 38, 40}},  {doubleFlat.get(), {109, 290, 38, 40}}, {flat.get(), {199, 290, 38, 40}},
  };
  for (const auto& [button, bounds] : placed) {
    button->setBounds(bounds);
    button->addListener(this);
    addAndMakeVisible(button);
  }
  // A reopened editor shows the flat tuning that is in force.
  if (tunerLib != nullptr) {
    const int flatMode = tunerLib->getFlatMode();
    // Without notification, so restoring the buttons does not reach buttonClicked and write the
    // mode back.
    if (flatMode == 1) flat->setToggleState(true, juce::dontSendNotification);
    if (flatMode == 2) doubleFlat->setToggleState(true, juce::dontSendNotification);
  }
}

SectionTuner::~SectionTuner() {
  // Stops the tick before the children go, so no timer callback runs while the section is being
  // taken apart.
  stopTimer();
  removeAllChildren();
}

// An injected clock takes precedence over JUCE's counter.
juce::uint32 SectionTuner::now() const { return clock ? clock() : juce::Time::getMillisecondCounter(); }

void SectionTuner::setFreq(float hz) {
  // A NaN, an infinity or anything up to 15 Hz clears the note at once, which darkens the display
  // on the next tick; the fan and a running timer are left alone until the time-out.
  if (!std::isfinite(hz) || hz <= kLowestPitch) {
    note = kNoNote;
    return;
  }
  if (tunerLib == nullptr) return;
  const QovJuce_Tuner_ModeBase& mode = *modeLink->mode;
  const auto cents = static_cast<float>(tunerLib->frequencyToCents(hz));
  // The mode maps cents to a lamp, given half the lamp count (10); a lamp outside 0..20 is ignored
  // by the fan, which keeps its old aim.
  setSegment(mode.segmentForCents(cents, QovJuce_Tuner_ModeBase::kLamps / 2));
  note = TunerLib::centsToNote(cents).note;
  string = mode.stringForCents(cents);
  // Every pitch restarts the 3 s time-out; the timer is started only when not running, so a stream
  // of pitches keeps one 25 ms tick.
  lastPitchTime = now();
  if (!isTimerRunning()) startTimer(kTickMs);
}

void SectionTuner::setSegment(int lampIndex) { lamps.setSegment(lampIndex); }

bool SectionTuner::stepSegments() { return lamps.stepSegments(); }

SectionTuner::Shown SectionTuner::shown() const {
  Shown now;
  // Without a note all fields keep their defaults, so a fan still fading after the time-out
  // compares equal tick after tick and causes no repaint.
  if (note == kNoNote) return now;
  for (int i = 0; i < TunerLampFan::kLamps; ++i) now.lamps[static_cast<std::size_t>(i)] = lamps.brightness(i);
  now.note = note;
  now.string = string;
  now.segment = lamps.getSegment();
  return now;
}

void SectionTuner::timerCallback() {
  stepSegments();
  // Unsigned subtraction keeps the elapsed time right even when the millisecond counter wraps past
  // its maximum.
  if (now() - lastPitchTime > kTimeOutMs) {
    note = kNoNote;
    stopTimer();
  }
  // Also after the time-out: the note and the lamps go dark on screen.
  const Shown showing = shown();
  // The first tick always repaints, since asked is empty until then.
  if (asked == showing) return;
  asked = showing;
  repaint({kLampArcAt, kLampArcAt + juce::Point<int>(lampArc.getWidth(), lampArc.getHeight())});
  repaint({kFlatArrowAt, kFlatArrowAt + juce::Point<int>(flatOff.getWidth(), flatOff.getHeight())});
  repaint({kSharpArrowAt, kSharpArrowAt + juce::Point<int>(lampArc.getWidth(), lampArc.getHeight())});
  repaint({kNoteAt, kNoteAt + juce::Point<int>(noNote.getWidth(), noNote.getHeight())});
}

void SectionTuner::paint(juce::Graphics& g) {
  g.drawImageAt(background, 0, 0);
  g.drawImageAt(lampArc, kLampArcAt.x, kLampArcAt.y);
  paintNote(g);
  if (note != kNoNote) paintLamps(g);
  paintTexts(g);
}

void SectionTuner::paintNote(juce::Graphics& g) {
  if (note == kNoNote) {
    g.drawImageAt(noNote, kNoteAt.x, kNoteAt.y);
    g.drawImageAt(flatOff, kFlatArrowAt.x, kFlatArrowAt.y);
    g.drawImageAt(sharpOff, kSharpArrowAt.x, kSharpArrowAt.y);
    return;
  }
  const bool strings = modeLink->mode->isStringMode();
  const int index = strings ? string : note;
  const int count = strings ? static_cast<int>(stringImages.size()) : static_cast<int>(noteImages.size());
  if (index >= 0 && index < count)
    g.drawImageAt(strings ? stringImages[static_cast<std::size_t>(index)] : noteImages[static_cast<std::size_t>(index)],
                  kNoteAt.x, kNoteAt.y);
  const int segment = lamps.getSegment();
  // Lamps 0..10 light the flat arrow and 10..20 the sharp one, so the centre lamp 10 lights both;
  // -1, before any aim, lights neither.
  const bool flatLit = segment >= 0 && segment <= 10;
  const bool sharpLit = segment >= 10 && segment <= 20;
  g.drawImageAt(flatLit ? flatOn : flatOff, kFlatArrowAt.x, kFlatArrowAt.y);
  g.drawImageAt(sharpLit ? sharpOn : sharpOff, kSharpArrowAt.x, kSharpArrowAt.y);
}

void SectionTuner::paintLamps(juce::Graphics& g) {
  for (int i = 0; i < TunerLampFan::kLamps; ++i) {
    const int brightness = lamps.brightness(i);
    if (brightness <= 0) continue;
    // Brightness 1..4 gives opacity 0.25..1.0, so a trail lamp at 2 draws at half strength.
    g.setOpacity(static_cast<float>(brightness) * 0.25f);
    g.drawImageAt(i == TunerLampFan::kLamps / 2 ? centreLamp : lamp, kLampX[static_cast<std::size_t>(i)],
                  kLampY[static_cast<std::size_t>(i)]);
  }
  g.setOpacity(1.0f);
}

void SectionTuner::paintTexts(juce::Graphics& g) {
  juce::Graphics::ScopedSaveState saved(g);
  g.setFont(juce::Font("Arial", kTextHeight, juce::Font::plain));
  g.setColour(kTextColour);
  // The reference pitch is truncated to whole hertz for display.
  if (tunerLib != nullptr)
    g.drawText(juce::String(static_cast<int>(tunerLib->getReferencePitch())) + " Hz ", kReferenceText,
               juce::Justification::centred, false);
  g.drawText(modeLink->mode->getName(), kModeText, juce::Justification::centred, false);
}

void SectionTuner::stepReference(int hz) {
  if (tunerLib == nullptr) return;
  // Steps from the truncated whole-hertz value and drops a result outside 435..445: at 445,
  // pitchUp gives 446 and nothing changes.
  const int stepped = static_cast<int>(tunerLib->getReferencePitch()) + hz;
  if (stepped >= kLowestReference && stepped <= kHighestReference) tunerLib->setReferencePitch(static_cast<float>(stepped));
}

void SectionTuner::buttonClicked(juce::Button* button) {
  if (button == modeDown.get()) {
    modeLink = modeLink->next;
  } else if (button == modeUp.get()) {
    modeLink = modeLink->previous;
  } else if (button == pitchDown.get()) {
    stepReference(-1);
  } else if (button == pitchUp.get()) {
    stepReference(+1);
  } else if (button == flat.get() || button == doubleFlat.get()) {
    // The radio group also reports the button it turns off: only the lit
    // button, or a lit one switched off by its own second click, says what
    // the flat mode is.
    const auto* flatButton = static_cast<QovJuce_TunerFlatButton*>(button);
    // When the lit button is clicked off, both are off and flatModeOf yields 0, no flat tuning;
    // clicking the other button yields its mode once it is lit.
    if (tunerLib != nullptr && (button->getToggleState() || flatButton->isBeingSwitchedOff()))
      tunerLib->setFlatMode(flatModeOf(flat->getToggleState(), doubleFlat->getToggleState()));
  }
  // Repaints the whole page so the mode name and the reference text follow any change.
  repaint();
}
