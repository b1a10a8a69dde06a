// The editor's three layouts: the full window (944 x 672) with the tab pages,
// the narrow one (624 x 672) without them, and the minimal strip (599 x 47)
// with the signal bar only. The current layout is the editor's only child;
// placing a layout takes the sections it shows as its own children (moving
// them from another layout) at its bounds. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/core/controller/EditorControllerLink.h"

class GuiMain;

class Layout : public juce::Component {
public:
  Layout(GuiMain& owner, EditorControllerLink& controller, const juce::String& backgroundName, int width, int height);

  void paint(juce::Graphics& g) override;

  // Removes every child, then adds this layout's sections at their bounds.
  virtual void placeSections() = 0;
  virtual bool hasPageArea() const { return false; }

protected:
  // A section that is missing (the editor was not built whole) is skipped.
  void place(juce::Component* section, juce::Rectangle<int> bounds);

  GuiMain& owner;
  EditorControllerLink& controller;
  juce::Image background;
};

class LayoutAll : public Layout {
public:
  LayoutAll(GuiMain& owner, EditorControllerLink& controller);
  void placeSections() override;
  bool hasPageArea() const override { return true; }

  static juce::Rectangle<int> pageArea() { return {20, 43, 334, 406}; }
};

class LayoutNarrow : public Layout {
public:
  LayoutNarrow(GuiMain& owner, EditorControllerLink& controller);
  void placeSections() override;
};

class LayoutMin : public Layout {
public:
  LayoutMin(GuiMain& owner, EditorControllerLink& controller);
  void placeSections() override;
};
