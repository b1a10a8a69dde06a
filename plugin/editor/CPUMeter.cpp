/*
 * Ticks every kPeriodMs to sample the CPU resource and update the percentage label. It repaints
 * the bar only when its width has changed since the last paint.
 */
#include "plugin/editor/CPUMeter.h"

#include "plugin/editor/CPUResource.h"
#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/SignalBarLabel.h"

CPUMeter::CPUMeter(EditorControllerLink& link)
    : QOVComponent(link),
      background(EditorArtwork::image("cpu_back.png")),
      frame(EditorArtwork::image("cpu_frame.png")),
      fill(EditorArtwork::image("cpu_fill.png")),
      resource(std::make_unique<CPUResource>()),
      value("CPUResourceVal", "0%") {
  styleSignalBarLabel(value, 12.5f, juce::Justification::centredRight);
  value.setBounds(7, 16, 28, 10);
  addAndMakeVisible(value);
  startTimer(kPeriodMs);
}

CPUMeter::~CPUMeter() {
  stopTimer();
  // The resource is freed only after the timer has stopped, so no tick can use it.
  resource.reset();
}

// Example: a load of 0.5 with a 100-pixel frame lights 50 columns.
int CPUMeter::barWidth() const { return static_cast<int>(resource->getLoad() * static_cast<float>(frame.getWidth())); }

void CPUMeter::timerCallback() {
  resource->sample();
  // The percentage is truncated, not rounded.
  value.setText(juce::String(static_cast<int>(resource->getLoad() * 100.0f)) + "%", juce::dontSendNotification);
  startTimer(kPeriodMs);
  // drawnWidth is empty before the first paint, so the first tick always repaints.
  if (drawnWidth != barWidth()) repaint();
}

void CPUMeter::paint(juce::Graphics& g) {
  g.drawImageAt(background, 0, 0);
  g.drawImageAt(frame, 6, 5);
  const int width = barWidth();
  // Only the leftmost width columns of the fill image are drawn, at the same size.
  if (width > 0) g.drawImage(fill, 6, 6, width, 10, 0, 0, width, 10);
  drawnWidth = width;
}
