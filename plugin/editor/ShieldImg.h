// The floor's cable pictures: seven shapes in three layers (0 drawn over
// the panels, 1 the same highlighted, 2 the shadow beneath the panels),
// each 213 wide, and the sixteen sets from one row of jacks to another
// (0 the upper bus, 1 and 2 the rows of jacks 0 and 1, 3 the lower bus).
// A process-wide object made on first use and deleted with JUCE at
// shutdown; read-only once made, so any thread may read it.
#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

struct CableSegment {
  juce::Image layers[3];
  // From the signal line; the segment's top is at yOffset + 233.
  int yOffset = 0;
  juce::Rectangle<int> bounds;

  // The layer's picture repeated from the left of bounds to its right,
  // clipped to bounds; a picture that failed to load is skipped.
  void draw(juce::Graphics& g, int layer) const;
};

class ShieldImg : public juce::DeletedAtShutdown {
public:
  ShieldImg();
  ~ShieldImg() override;

  // The template of a set (bounds empty); null for a set that does not
  // exist (one bus to the other, or a row outside 0..3).
  const CableSegment* getSet(int fromRow, int toRow) const;

  JUCE_DECLARE_SINGLETON(ShieldImg, false)

private:
  CableSegment sets[16];
  bool exists[16] = {};
};
