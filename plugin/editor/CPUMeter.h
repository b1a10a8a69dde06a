// The signal bar's processor-load meter: a bar and a percentage, refreshed
// every second from its CPUResource (the mean load of the last three
// seconds). A tick repaints the bar only when its width differs from the one
// last drawn (the percentage repaints itself when its text changes), so a
// steady load redraws nothing. Message thread only.
#pragma once

#include <memory>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/editor/QOVComponent.h"

class CPUResource;

class CPUMeter : public QOVComponent, public juce::Timer {
public:
  static constexpr int kPeriodMs = 1000;

  explicit CPUMeter(EditorControllerLink& controller);
  ~CPUMeter() override;

  void timerCallback() override;
  void paint(juce::Graphics& g) override;

  juce::String getText() const { return value.getText(); }
  // The lit columns of the bar.
  int barWidth() const;

private:
  juce::Image background;
  juce::Image frame;
  juce::Image fill;
  std::unique_ptr<CPUResource> resource;
  juce::Label value;
  std::optional<int> drawnWidth;  // none before the first paint
};
