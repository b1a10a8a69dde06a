// The editor's look: JUCE's own, with Windows font names mapped, and the
// scroll bar of the editor's tables drawn in fixed colours. One look serves
// every open editor of the process: it is the process-wide default while
// any editor holds it, and the last editor to let go puts JUCE's default
// back, so closing one of two editors leaves the other its look. Message
// thread only.
#pragma once

#include "platform/juce/font_substitution.h"

class QOVLookAndFeel : public platform::font_mapping_look_and_feel {
public:
  void drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height, bool vertical,
                     int thumbStart, int thumbSize, bool mouseOver, bool mouseDown) override;

  // An editor's hold on the shared look.
  class Hold {
  public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    QOVLookAndFeel& look() const;
  };
};
