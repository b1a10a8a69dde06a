// The catalog's page flip: ten steps of a page folding over, one frame per
// paint. Its own 40 ms timer only asks the section for a repaint; frames
// advance as the section paints them. Flips added while it runs, in its
// direction, fold further pages over in a row. Message thread only.
#pragma once

#include <array>
#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/editor/SectionCatalogListeners.h"

struct QovJuce_AnimeStep {
  int active = 0;  // a count; non-zero is active
  int page = 0;
};

class QovJuce_CatalogAnimation : private juce::Timer {
 public:
  static constexpr int stepCount = 10;
  static constexpr int frameMs = 40;
  // The region of a page that folds, and its full width.
  static constexpr int innerX = 14, innerY = 6, innerWidth = 285, innerHeight = 394;

  QovJuce_CatalogAnimation(SectionCatalogAnimeListner& listener, int pageCount, int startPage);
  ~QovJuce_CatalogAnimation() override;

  // Whether a flip in that direction (0 previous, 1 next) still fits.
  bool canExtend(int direction) const;
  void addFlip(int direction, int count);
  bool anyActive() const;

  // Draws the frame; the picture of a page number (null when none).
  void drawFrame(juce::Graphics& g, const std::function<juce::Image(int)>& pageImage);
  // Moves every step on by one; false once no step is active.
  bool advance();
  // The page the flip ends on.
  int target() const;
  // The width step k of the current direction is squeezed to.
  int stepWidth(int k) const;

  const std::array<QovJuce_AnimeStep, stepCount>& getSteps() const { return steps; }
  int getDirection() const { return direction; }
  int getQueued() const { return queued; }
  int getBackgroundPage() const { return backgroundPage; }
  int getStartPage() const { return startPage; }

 private:
  void timerCallback() override { listener.animationTick(); }
  bool validPage(int page) const { return page >= 0 && page < pageCount; }

  SectionCatalogAnimeListner& listener;
  std::array<QovJuce_AnimeStep, stepCount> steps{};
  int startPage;
  int pageCount;
  int direction = -1;
  int queued = 0;
  int backgroundPage = 0;
  juce::Image frame;
};
