// The amplifier-model container's panel: adds the send and return jacks and
// the amplifier picture (the "Img" of control 0 from the "AmpMdl" archive),
// drawn over its rectangle while the container is the active one and
// repainted when that state changes.
#pragma once

#include "plugin/core/panels/TypeUI.h"

class TypeUIAmpMdl : public TypeUI {
public:
  static constexpr const char* kArchive = "AmpMdl";

  TypeUIAmpMdl(ItemControllerLink* controller, NetListItem& item);

  void drawAll(juce::Graphics& g) override;
  void redrawChangedControls(juce::Graphics& g) override;
  void redrawChangedControls(juce::Image& canvas) override;

  juce::Point<int> getSendJack() const { return sendJack; }
  juce::Point<int> getReturnJack() const { return returnJack; }
  // Panel-relative.
  juce::Rectangle<int> getAmpRect() const { return ampRect; }
  const juce::Image& getAmpImage() const { return ampImage; }

private:
  void drawAmp(juce::Graphics& g) const;
  bool activeStateChanged() const { return item.active != drawnActive; }
  // Repaints the amplifier's rectangle for the container's new state.
  void redrawAmp(juce::Graphics& g);

  juce::Point<int> sendJack;
  juce::Point<int> returnJack;
  juce::Rectangle<int> ampRect;
  juce::Image ampImage;
  bool drawnActive = false;
};
