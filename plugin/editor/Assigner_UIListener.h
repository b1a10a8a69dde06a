// What a controller list gives its parameter rows: the five shared row
// pictures, the list's unit, and the row-drag flag that stops the wheel
// while a row drags. Message thread only.
#pragma once

#include <juce_graphics/juce_graphics.h>

class Assigner_UIListener {
public:
  virtual ~Assigner_UIListener() = default;
  virtual const juce::Image& assignHandleImage() = 0;
  virtual const juce::Image& clearMarkImage() = 0;
  virtual const juce::Image& rangeTrackImage() = 0;
  virtual const juce::Image& minHandleImage() = 0;
  virtual const juce::Image& maxHandleImage() = 0;
  virtual int getMachine() = 0;
  virtual void beginRowDrag() = 0;
  virtual void endRowDrag() = 0;
};
