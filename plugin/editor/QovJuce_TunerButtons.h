// The tuner page's buttons: the step buttons (mode and reference pitch,
// down and up) show their pressed picture while held; the flat buttons
// (one and two semitones) are one radio group that also lets a second click
// switch the lit one off. Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QovJuce_TunerStepButton : public juce::Button {
public:
  QovJuce_TunerStepButton(const juce::String& name, const juce::Image& normal, const juce::Image& pressed);

protected:
  void paintButton(juce::Graphics& g, bool over, bool down) override;

private:
  juce::Image normalImage;
  juce::Image overImage;  // the same picture
  juce::Image pressedImage;
};

class QovJuce_TunerDown : public QovJuce_TunerStepButton {
public:
  using QovJuce_TunerStepButton::QovJuce_TunerStepButton;
};

class QovJuce_TunerUp : public QovJuce_TunerStepButton {
public:
  using QovJuce_TunerStepButton::QovJuce_TunerStepButton;
};

class QovJuce_TunerFlatButton : public juce::Button {
public:
  static constexpr int kRadioGroup = 24000;

  QovJuce_TunerFlatButton(const juce::String& name, const juce::Image& off, const juce::Image& on);

  // A release that finds the button lit switches it off, with notification.
  void mouseUp(const juce::MouseEvent& e) override;
  // True while that release switches it off: the only time its going off
  // means "no flat tuning" rather than "the other flat button lit".
  bool isBeingSwitchedOff() const { return switchingOff; }

protected:
  void paintButton(juce::Graphics& g, bool over, bool down) override;

private:
  juce::Image offImage;
  juce::Image onImage;
  bool switchingOff = false;
};

class QovJuce_TunerB : public QovJuce_TunerFlatButton {
public:
  using QovJuce_TunerFlatButton::QovJuce_TunerFlatButton;
};

class QovJuce_TunerBB : public QovJuce_TunerFlatButton {
public:
  using QovJuce_TunerFlatButton::QovJuce_TunerFlatButton;
};
