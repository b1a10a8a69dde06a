// An editor's view of one chain: the panels in chain order, each with the
// routing of its item, and the chain input's routing. It holds a reference to
// every item it is given until it is cleared. Filled and read on the message
// thread.
#pragma once

#include <cstdint>
#include <vector>

#include "plugin/core/graph/FxChainBuilder.h"

class FxChain : public FxChainBuilder {
public:
  struct InputRouting {
    std::int32_t node = 0;
    std::int32_t pin = 0;
    std::int32_t flag = 0;
    bool operator==(const InputRouting&) const = default;
  };

  FxChain() = default;
  ~FxChain() override;
  FxChain(const FxChain&) = delete;
  FxChain& operator=(const FxChain&) = delete;

  void add(ItemPanel* panel, NetListItem* item, const FxState& state) override;
  void setInputRouting(std::int32_t node, std::int32_t pin, std::int32_t flag) override;
  // Releases the items, the last first; the view is no longer changed.
  void clear();

  int size() const { return static_cast<int>(entries.size()); }
  ItemPanel* getTypeUI(int index) const;
  NetListItem* getItem(int index) const;
  // Null outside the view.
  const FxState* getState(int index) const;
  void markChanged() { changed = true; }
  bool isChanged() const { return changed; }
  InputRouting getInputRouting() const { return input; }

  // The same panels in order, routed alike: per output the same destination
  // node, and when connected the same pin, and the same flag where the
  // destination lies after the item's own row.
  bool equals(const FxChain& other) const;

private:
  struct Entry {
    ItemPanel* panel;
    NetListItem* item;
    FxState state;
  };
  std::vector<Entry> entries;
  InputRouting input;
  bool changed = false;
};
