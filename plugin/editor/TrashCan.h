// The trash can of the effect floor: shown at the floor's lower right while
// a section's drag runs, it takes the amplifier, the cabinet, a floor
// effect or a wire end and asks the drag component to remove what it
// carries. Its highlighted picture shows while a drag hovers over it.
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TrashCan : public juce::Component, public juce::DragAndDropTarget {
public:
  TrashCan();

  // Set by the floor as it adds the can to its children or removes it.
  void setShown(bool show);
  bool isShown() const { return shown; }
  bool isHighlighted() const { return highlighted; }

  void paint(juce::Graphics& g) override;

  bool isInterestedInDragSource(const SourceDetails& details) override;
  void itemDragEnter(const SourceDetails& details) override;
  void itemDragExit(const SourceDetails& details) override;
  void itemDropped(const SourceDetails& details) override;
  bool shouldDrawDragImageWhenOver() override { return true; }

private:
  void setHighlighted(bool on);

  juce::Image normalImage, highlightImage;
  bool highlighted = false;
  bool shown = false;
};
