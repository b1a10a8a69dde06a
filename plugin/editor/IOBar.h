// One of the floor's two jack bars: the chain's input at the floor's left
// edge or its output at the right edge, a strip with a jack picture that
// the floor slides in and out. It only draws itself and hands its mouse
// events (in the floor's coordinates) and wire-end drops to its listener.
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/editor/IOBarListener.h"

class IOBar : public juce::Component, public juce::DragAndDropTarget {
public:
  IOBar();

  // Not owned; null at first.
  void setListener(IOBarListener* barListener) { listener = barListener; }
  void setImage(const juce::Image& picture) { image = picture; }
  const juce::Image& getImage() const { return image; }
  // This bar's flag for setDragCursor.
  bool& dragCursorSet() { return cursorSet; }

  void paint(juce::Graphics& g) override;
  void mouseMove(const juce::MouseEvent& event) override;
  void mouseExit(const juce::MouseEvent& event) override;
  void mouseDown(const juce::MouseEvent& event) override;
  void mouseDrag(const juce::MouseEvent& event) override;
  void mouseUp(const juce::MouseEvent& event) override;

  bool isInterestedInDragSource(const SourceDetails& details) override;
  void itemDropped(const SourceDetails& details) override;
  bool shouldDrawDragImageWhenOver() override { return true; }

private:
  // The event in the coordinates of the bar's parent.
  juce::MouseEvent inParent(const juce::MouseEvent& event) const;

  bool cursorSet = false;
  IOBarListener* listener = nullptr;
  juce::Image image;
};
