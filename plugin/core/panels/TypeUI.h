// An item's panel: the picture of an effect that the editor's sections show.
// It reads its geometry from the type description ("Total": size, jacks,
// magnified area), holds the controls built by the item's createControl,
// draws itself into the graphics a section gives it and turns control
// gestures into parameter changes of its item, each followed by command 1
// and a refresh of the panel's other controls.
//
// Threads: built, positioned, drawn and given mouse events by the message
// thread (or one section thread at a time under the section's lock).
// refreshValues may come from a module's notification on any thread; a
// plain panel then does nothing (a microphone panel posts its move).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin/core/graph/ItemControllerLink.h"
#include "plugin/core/graph/ItemPanel.h"
#include "plugin/core/graph/NetListItem.h"
#include "plugin/core/panels/CtrlBase.h"
#include "plugin/core/panels/ListenerCtrlBase.h"

class TypeUI : public ListenerCtrlBase, public ItemPanel {
public:
  enum PanelKind : std::int32_t { plain = 0, cabinet = 1, microphone = 2, ampModelContainer = 3 };
  // Jacks are drawn 34 x 78; the signal line of the floor lies at y = 233.
  static constexpr int kJackWidth = 34;
  static constexpr int kJackHeight = 78;
  static constexpr int kSignalLineY = 233;
  static constexpr int kDragImageSize = 128;

  TypeUI(ItemControllerLink* controller, NetListItem& item, PanelKind kind = plain);
  ~TypeUI() override;

  // Control gestures.
  void valueChanged(CtrlBase* control) override;
  void pressed(CtrlBase* control) override;
  void setRealValue(CtrlBase* control, double seconds) override;
  void getOrigin(juce::Rectangle<int>& origin) override { origin = bounds; }

  virtual int getNumInputPins();
  virtual int getNumOutputPins();
  virtual void drawAll(juce::Graphics& g);
  virtual void redrawChangedControls(juce::Graphics& g);
  // The same into a section's off-screen image: a changed control that no
  // other control overlaps and whose picture is opaque is copied straight
  // into the image's rows; the rest is drawn through a graphics context.
  virtual void redrawChangedControls(juce::Image& canvas);
  // Refreshes every control from the stored values (fromStored only).
  void refreshValues(std::int32_t step, bool fromStored) override;
  void setSeriesLink(bool linked) override { seriesLink = linked; }
  bool isSeriesLink() const { return seriesLink; }

  juce::Rectangle<int> getBounds() const { return bounds; }
  const juce::Image& getBackgroundImage() const { return backgroundImage; }
  juce::Rectangle<int> getMagnifyArea() const { return magnifyArea; }
  juce::Rectangle<int> getJackSpan() const { return jackSpan; }
  // Panel-relative; nothing outside the range.
  std::optional<juce::Rectangle<int>> getInputJackRect(int index) const;
  std::optional<juce::Rectangle<int>> getOutputJackRect(int index) const;
  std::optional<juce::Rectangle<int>> getInputJackHitRect(int index) const;
  std::optional<juce::Rectangle<int>> getOutputJackHitRect(int index) const;

  void setPosition(int x, int y);
  // Puts the first input jack's corner (or the panel's) on the signal line.
  void placeOnSignalLine(int x);

  // Routing of output 0 or 1 as the item's last chain view copied it; 0
  // for other outputs.
  int getDestinationNode(int output) const;
  int getDestinationPin(int output) const;
  int getOutputFlag(int output) const;

  // The last enabled control in order that the point hits.
  CtrlBase* findControlAt(int x, int y) const;
  bool getToolTipText(const CtrlBase* control, std::string& text) const;
  // The thumbnail fitted into 128 x 128 at 60 % opacity; null without one.
  juce::Image createDragImage() const;

  void addRef() { item.addRef(); }
  void release() { item.release(); }
  NetListItem& getItem() const { return item; }
  PanelKind getPanelKind() const { return panelKind; }
  int getNumControls() const { return static_cast<int>(controls.size()); }
  CtrlBase* getControl(int index) const;

protected:
  // Draws the background under a panel-absolute rectangle.
  void drawBackgroundPart(juce::Graphics& g, juce::Rectangle<int> area) const;
  // A changed control over the background part under it, with the parts of
  // the controls that overlap it.
  void redrawControl(juce::Graphics& g, CtrlBase& changed);
  bool isOverlapped(const CtrlBase& control) const;
  // Moves the controls and the jack span with the panel.
  virtual void moveTo(int x, int y);
  void refreshControl(CtrlBase& control);
  void refreshOthers(const CtrlBase* changed);
  const TypeDescription* description() const { return item.getDescription(); }

  NetListItem& item;
  ItemControllerLink* controller;
  juce::Image backgroundImage;
  juce::Rectangle<int> bounds;
  PanelKind panelKind;
  std::vector<std::unique_ptr<CtrlBase>> controls;
  std::vector<juce::Rectangle<int>> inputJacks, outputJacks;
  std::vector<juce::Rectangle<int>> inputJackHitAreas, outputJackHitAreas;
  juce::Rectangle<int> magnifyArea;
  juce::Rectangle<int> jackSpan;
  bool seriesLink = false;

private:
  void readGeometry();
  void buildControls();
  // Controls that nothing else covers and that lie on an opaque background
  // draw their part of it themselves.
  void giveBackdrops();
  void afterGesture(const CtrlBase* control);
};
