// The catalog's page-turn buttons: one 26 x 30 picture for the normal and
// the hovered look, drawn one pixel larger each way, and nothing while the
// button is held down. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QovJuce_PageUD : public juce::Button {
 public:
  QovJuce_PageUD(const juce::String& name, const juce::String& picture);
  void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

 private:
  juce::Image image;
};

class QovJuce_PageDown : public QovJuce_PageUD {
 public:
  QovJuce_PageDown() : QovJuce_PageUD("previous page", "catalog_page_down.png") {}
};

class QovJuce_PageUp : public QovJuce_PageUD {
 public:
  QovJuce_PageUp() : QovJuce_PageUD("next page", "catalog_page_up.png") {}
};
