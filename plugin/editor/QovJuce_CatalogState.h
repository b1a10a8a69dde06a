// The catalog section's five states: each receives the section's mouse
// events and paints, and calls back into the section through its state
// listener. Normal leafs and starts drags, PageDrag turns one page on a
// sideways drag of 10 pixels, the two Anime states paint the flip and let
// the wheel extend it, ItemDrag paints while an item is dragged away.
// Message thread only.
#pragma once

#include "plugin/editor/SectionCatalogListeners.h"

class QovJuce_CatalogState {
 public:
  explicit QovJuce_CatalogState(SectionCatalogStateListner& listener) : listener(listener) {}
  virtual ~QovJuce_CatalogState() = default;
  virtual void paint(juce::Graphics&) {}
  virtual void mouseDown(const juce::MouseEvent&) {}
  virtual void iconClicked(QovJuce_TypeIcon*) {}
  virtual void mouseUp(const juce::MouseEvent&) {}
  virtual void mouseWheelMove(const juce::MouseEvent&, float /*dx*/, float /*dy*/) {}
  virtual void mouseDrag(const juce::MouseEvent&) {}
  virtual void mouseEnter(const juce::MouseEvent&) {}
  virtual void mouseExit(const juce::MouseEvent&) {}

 protected:
  SectionCatalogStateListner& listener;
};

class QovJuce_CatalogState_Normal : public QovJuce_CatalogState {
 public:
  using QovJuce_CatalogState::QovJuce_CatalogState;
  void paint(juce::Graphics& g) override;
  void mouseDown(const juce::MouseEvent& event) override;
  void iconClicked(QovJuce_TypeIcon* item) override { listener.goToThumbnailPage(item); }
  void mouseWheelMove(const juce::MouseEvent&, float dx, float dy) override;
  void mouseEnter(const juce::MouseEvent&) override { listener.showPageButtons(true); }
  void mouseExit(const juce::MouseEvent& event) override;
};

class QovJuce_CatalogState_PageDrag : public QovJuce_CatalogState {
 public:
  static constexpr int turnDistance = 10;
  using QovJuce_CatalogState::QovJuce_CatalogState;
  void paint(juce::Graphics& g) override { listener.drawCurrentPage(g); }
  void mouseUp(const juce::MouseEvent&) override { listener.setNormalState(); }
  void mouseDrag(const juce::MouseEvent& event) override;
};

class QovJuce_CatalogState_AnimePrev : public QovJuce_CatalogState {
 public:
  using QovJuce_CatalogState::QovJuce_CatalogState;
  void paint(juce::Graphics& g) override { listener.drawAnimation(g); }
  void mouseWheelMove(const juce::MouseEvent&, float, float dy) override {
    if (dy < 0.0f) listener.turnPage(0, 1);
  }
};

class QovJuce_CatalogState_AnimeNext : public QovJuce_CatalogState {
 public:
  using QovJuce_CatalogState::QovJuce_CatalogState;
  void paint(juce::Graphics& g) override { listener.drawAnimation(g); }
  void mouseWheelMove(const juce::MouseEvent&, float, float dy) override {
    if (dy > 0.0f) listener.turnPage(1, 1);
  }
};

class QovJuce_CatalogState_ItemDrag : public QovJuce_CatalogState {
 public:
  using QovJuce_CatalogState::QovJuce_CatalogState;
  void paint(juce::Graphics& g) override;
};
