// The tuner page: the nearest note (chromatic mode) or the string being
// tuned, a fan of 21 lamps showing the deviation in 5-cent steps with a
// fading trail, flat and sharp arrows, the mode's name and the reference
// pitch. Its buttons step through the nine modes, move the reference pitch
// within 435..445 Hz and choose flat tuning. The reference pitch and the
// flat mode live in the controller's TunerLib (so they outlive the editor),
// the mode in the section (Chromatic each time the editor opens).
//
// Message thread only. Pitches arrive as controller messages; the buttons
// write TunerLib while the audio thread reads it (its fields are atomic).
// While a pitch is shown a 25 ms timer moves and fades the lamps; 3 s after
// the last pitch the display goes back to no pitch and the timer stops. A
// tick repaints the lamps, arrows and note only when what they show differs
// from what the last tick asked for: a lamp held on a steady pitch, or the
// dark fan waiting out its 3 s, redraws nothing.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/editor/QOVComponent.h"
#include "plugin/editor/QovJuce_Tuner_ModeRing.h"
#include "plugin/editor/TunerLampFan.h"

class TunerLib;
class QovJuce_TunerStepButton;
class QovJuce_TunerFlatButton;

class SectionTuner : public QOVComponent, public juce::Button::Listener, public juce::Timer {
public:
  static constexpr int kNoNote = -1000;
  static constexpr int kTickMs = 25;
  static constexpr juce::uint32 kTimeOutMs = 3000;
  static constexpr float kLowestPitch = 15.0f;
  static constexpr int kLowestReference = 435;
  static constexpr int kHighestReference = 445;
  // Milliseconds of a steady clock.
  using Clock = std::function<juce::uint32()>;

  // Without a clock, JUCE's millisecond counter.
  explicit SectionTuner(EditorControllerLink& controller, Clock clock = {});
  ~SectionTuner() override;

  // A detected pitch in Hz: 15 Hz or less, or no number at all, is no pitch.
  void setFreq(float hz);
  // Aims the lamp fan at a lamp 0..20 (anything else is ignored).
  void setSegment(int lamp);
  bool stepSegments();

  void timerCallback() override;
  void paint(juce::Graphics& g) override;
  void buttonClicked(juce::Button* button) override;

  int getNote() const { return note; }
  int getString() const { return string; }
  const QovJuce_Tuner_ModeBase& getMode() const { return *modeLink->mode; }
  const TunerLampFan& getLamps() const { return lamps; }

private:
  // What the timer's areas show: the lamps (lit only with a note), the note
  // or string and the arrows' segment.
  struct Shown {
    std::array<int, TunerLampFan::kLamps> lamps{};
    int note = kNoNote, string = 0, segment = -1;
    bool operator==(const Shown&) const = default;
  };
  Shown shown() const;

  void paintNote(juce::Graphics& g);
  void paintLamps(juce::Graphics& g);
  void paintTexts(juce::Graphics& g);
  void stepReference(int hz);
  juce::uint32 now() const;

  TunerLib* tunerLib = nullptr;
  Clock clock;

  juce::Image background, lampArc, centreLamp, lamp;
  juce::Image flatOff, sharpOff, flatOn, sharpOn;
  juce::Image noNote;
  std::array<juce::Image, 12> noteImages;
  std::array<juce::Image, 7> stringImages;

  int note = kNoNote;
  int string = 0;

  std::unique_ptr<QovJuce_TunerStepButton> modeDown, modeUp, pitchDown, pitchUp;
  std::unique_ptr<QovJuce_TunerFlatButton> doubleFlat, flat;

  QovJuce_Tuner_ModeRing modes;
  const QovJuce_Tuner_ModeLink* modeLink;
  juce::uint32 lastPitchTime = 0;
  TunerLampFan lamps;
  std::optional<Shown> asked;  // what the last tick repainted for; none before
};
