// What graph items need from the parts of the plug-in around them: the
// instance's controller, the item's panel and the editor's chain view. The
// real classes implement these; tests use small fakes.
#pragma once

#include <cstdint>

class NetListItem;
class TunerLib;

// The instance controller as the graph items use it.
class ItemControllerLink {
public:
  virtual ~ItemControllerLink() = default;
  // The tuner object (controller command 39), or null.
  virtual TunerLib* getTunerLib() = 0;
  // Posts InstContMesTunerPitchDetect with a detected pitch in Hz.
  virtual void postTunerPitchDetect(float hz) = 0;
  // Posts InstContMesUpdateUIFromDSP for an item and a step.
  virtual void postUpdateUIFromDSP(NetListItem* item, std::int32_t step) = 0;
};

// An item's panel.
class ItemPanel {
public:
  virtual ~ItemPanel() = default;
  virtual void refreshValues(std::int32_t step, bool all) = 0;
  virtual void setSeriesLink(bool linked) = 0;
};

// The routing of one chain item as the editor sees it.
struct FxState {
  std::int32_t dstNode[2] = {0, 0};
  std::int32_t dstPin[2] = {0, 0};
  std::int32_t flag[2] = {0, 0};
};

// An editor's view of one chain, filled by the graph.
class FxChainBuilder {
public:
  virtual ~FxChainBuilder() = default;
  // Takes a reference to the panel's item.
  virtual void add(ItemPanel* panel, NetListItem* item, const FxState& state) = 0;
  virtual void setInputRouting(std::int32_t node, std::int32_t pin, std::int32_t flag) = 0;
};

// A panel control; built by the panel controls once they exist.
class CtrlBase;
