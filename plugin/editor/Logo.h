// The product logo at the right end of the signal bar.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/editor/QOVComponent.h"

class Logo : public QOVComponent {
public:
  explicit Logo(EditorControllerLink& controller);
  void paint(juce::Graphics& g) override;

private:
  juce::Image image;
};
