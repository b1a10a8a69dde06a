// An item of a normal catalog page: the effect type's name, its thumbnail
// picture and its explanation, drawn into the page's picture; its icon (the
// drag's picture) comes from a TypeLib of the type while a drag runs.
// Message thread only.
#pragma once

#include <memory>

#include "plugin/editor/QovJuce_TypeIcon.h"

class TypeLib;

class QovJuce_TypeIcon_Normal : public QovJuce_TypeIcon {
 public:
  QovJuce_TypeIcon_Normal(int index, SectionCatalogClkListner* listener);
  ~QovJuce_TypeIcon_Normal() override;

  void drawName(juce::Graphics& g) override;
  void drawIcon(juce::Graphics& g) override;
  void drawExplanation(juce::Graphics& g) override;
  void drawHighlight(juce::Graphics& g) override;
  juce::Rectangle<int> getHighlightRect() const override;
  void loadIcon() override;
  void releaseIcon() override;

 private:
  std::unique_ptr<TypeLib> typeLib;
};

// The thumbnail picture of an effect type (its "Total/Thumb"); a null image
// for a type without one.
juce::Image catalogThumbnail(const juce::String& typeName);
