// An editor's view of one chain, filled by the graph on the message thread,
// and the routing of one chain item (FxState) that it keeps per panel.
#pragma once

#include <cstdint>

class ItemPanel;
class NetListItem;

struct FxState {
  std::int32_t dstNode[2] = {0, 0};
  std::int32_t dstPin[2] = {0, 0};
  std::int32_t flag[2] = {0, 0};
};

class FxChainBuilder {
public:
  virtual ~FxChainBuilder() = default;
  // Takes a reference to the panel's item.
  virtual void add(ItemPanel* panel, NetListItem* item, const FxState& state) = 0;
  virtual void setInputRouting(std::int32_t node, std::int32_t pin, std::int32_t flag) = 0;
};
