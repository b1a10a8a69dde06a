// The tab bar of the full layout: four image buttons in one radio group
// that choose the page (0 catalog, 1 tuner, 2 assigner, 3 patch) and an
// indicator above each. A click on another tab selects it, which tells the
// editor through the controller's synchronous tab message. It works while
// the section is inactive. Message thread only.
#pragma once

#include <array>
#include <memory>

#include "plugin/editor/QOVComponent.h"

class SectionTab : public QOVComponent, public juce::Button::Listener {
public:
  static constexpr int kRadioGroup = 48000;
  static constexpr int kTabCount = 4;

  explicit SectionTab(EditorControllerLink& controller);
  ~SectionTab() override;

  int getCurrentTab() const { return currentTab; }
  // Stores the tab, sends the tab message (the editor shows its page), sets
  // its button on without notification and repaints.
  void selectTab(int tab);
  juce::DrawableButton* getButton(int tab) const { return buttons[static_cast<size_t>(tab)].get(); }

  void buttonClicked(juce::Button* button) override;
  void paint(juce::Graphics& g) override;

private:
  int currentTab = 0;
  juce::Image indicatorOff, indicatorOn;
  std::array<std::unique_ptr<juce::DrawableButton>, kTabCount> buttons;
};
