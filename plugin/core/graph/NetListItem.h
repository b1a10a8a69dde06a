// The base of everything that sits in a signal graph: one effect type or a
// whole nested graph. Items are reference counted and delete themselves when
// the last reference goes; an item nobody referenced yet is deleted directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/core/graph/FxChainBuilder.h"
#include "plugin/core/graph/ItemControllerLink.h"
#include "plugin/core/graph/ItemPanel.h"
#include "plugin/core/graph/TypeDescription.h"

#include <juce_graphics/juce_graphics.h>

// A panel control; the panels library builds them.
class CtrlBase;

class NetListItem {
public:
  enum Kind : std::int32_t {
    amplifier = 1,
    cabinet = 2,
    microphone = 3,
    ampModelContainer = 4,
    effect = 5,
    chainGraph = 6,
    topGraph = 7,
  };
  enum PinFormat : std::int32_t { mono = 1, stereo = 2 };
  // What a graph can wire: input pins 0..2 over 5 input channels, output
  // pins 0..1 over 4 output channels.
  static constexpr int kMaxInputPins = 3;
  static constexpr int kMaxOutputPins = 2;
  static constexpr int kInputChannels = 5;
  static constexpr int kOutputChannels = 4;

  using PanelFactory = std::unique_ptr<ItemPanel> (*)(NetListItem& item);

  NetListItem(ItemControllerLink* controller, std::string typeName);
  virtual ~NetListItem();

  NetListItem(const NetListItem&) = delete;
  NetListItem& operator=(const NetListItem&) = delete;

  void addRef() { refCount.fetch_add(1); }
  void release();

  // Graph operations.
  virtual void setBlockSize(int size) = 0;
  virtual void setSampleRate(double rate) = 0;
  virtual void process(double** in, double** out, int n) = 0;
  virtual void reset() = 0;
  virtual bool buildChain(FxChainBuilder* chain) = 0;
  virtual int getNumInputPins() = 0;
  virtual int getNumOutputPins() = 0;
  virtual int getInputPinFormat(int pin) = 0;
  virtual int getOutputPinFormat(int pin) = 0;
  virtual int getInputPinChannel(int pin) = 0;
  virtual int getOutputPinChannel(int pin) = 0;
  virtual int getChainInputChannel() = 0;

  // Parameter operations; items without parameters answer nothing.
  virtual void setParamStep(int, int, bool) {}
  virtual int getParamStep(int, bool) { return 0; }
  virtual int getStepCount(int) { return 0; }
  virtual std::string getParamFullText(int) { return {}; }
  virtual int getNumParams() { return 0; }
  virtual void restoreInitialValues() {}
  virtual void tap(int, bool) {}
  virtual void setTime(int, double) {}
  virtual CtrlBase* createControl(int) { return nullptr; }

  // Reads the type description once (also when the type has none).
  void loadTypeXml();
  // The item's panel, built on first demand by the installed factory.
  ItemPanel* createTypeUI();
  // Any thread: the panel is published once, when it is complete.
  ItemPanel* getPanel() const { return panel.load(std::memory_order_acquire); }
  juce::Image getBackgroundImage();
  juce::Image getThumbnailImage();
  const std::string& getTypeName() const { return typeName; }
  const TypeDescription* getDescription() const { return description.get(); }
  const std::vector<WillSetRule>& getWillSetRules() const { return willSetRules; }
  ItemControllerLink* getController() const { return controller; }

  std::int32_t kind = effect;
  bool active = false;
  // Copies of the item's routing row, refreshed when a chain view is filled.
  std::int32_t outFlags[2] = {0, 0};
  std::int32_t outNodes[2] = {0, 0};
  std::int32_t outPins[2] = {0, 0};

  // Panels come from the editor; until one is installed items have none.
  static void setPanelFactory(PanelFactory factory);

protected:
  ItemControllerLink* controller;
  std::string typeName;

private:
  juce::Image loadNamedImage(std::string_view path);

  bool descriptionLoaded = false;
  bool imagesReferenced = false;
  std::unique_ptr<TypeDescription> description;
  std::unique_ptr<ItemPanel> ownedPanel;
  std::atomic<ItemPanel*> panel{nullptr};
  std::vector<WillSetRule> willSetRules;
  std::atomic<std::int32_t> refCount{0};
};
