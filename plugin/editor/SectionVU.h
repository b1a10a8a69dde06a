// The VU section (144 x 199): the needle meter of the output level, polled
// every 20 ms, and three buttons for bypass, mute and the stored patch. The
// buttons do not toggle themselves: a click sends its command and the
// section reads the modes back, so bypass and mute exclude each other.
// Message thread only.
#pragma once

#include <memory>

#include "plugin/editor/QOVComponent.h"
#include "plugin/editor/VUMeter.h"

class SectionVU : public QOVComponent, public juce::Button::Listener, public juce::Timer {
public:
  static constexpr int kTickMs = 20;

  explicit SectionVU(EditorControllerLink& controller);
  ~SectionVU() override;

  // The stored-patch button from command 6, bypass and mute from command 64.
  void refreshFromController();

  VUMeter* getMeter() const { return meter.get(); }
  juce::DrawableButton* getBypass() const { return bypass.get(); }
  juce::DrawableButton* getMute() const { return mute.get(); }
  juce::DrawableButton* getStored() const { return stored.get(); }

  void timerCallback() override;
  void buttonClicked(juce::Button* button) override;
  void paint(juce::Graphics&) override {}

private:
  std::unique_ptr<VUMeter> meter;
  std::unique_ptr<juce::DrawableButton> bypass, mute, stored;
};
