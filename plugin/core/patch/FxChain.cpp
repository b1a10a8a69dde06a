/*
 * Keeps the editor's chain view. add takes a reference on each item, clear releases them last
 * first, and the destructor clears. equals compares panels and the routing that matters.
 */
#include "plugin/core/patch/FxChain.h"

#include "plugin/core/graph/NetListItem.h"

FxChain::~FxChain() { clear(); }

void FxChain::add(ItemPanel* panel, NetListItem* item, const FxState& state) {
  // Null is refused without taking a reference.
  if (!panel || !item) return;
  item->addRef();
  entries.push_back({panel, item, state});
}

void FxChain::setInputRouting(std::int32_t node, std::int32_t pin, std::int32_t flag) { input = {node, pin, flag}; }

void FxChain::clear() {
  while (!entries.empty()) {
    NetListItem* item = entries.back().item;
    // Popping before release keeps entries from ever holding a released item.
    entries.pop_back();
    item->release();
  }
  changed = false;
}

// Out-of-range indexes give null.
ItemPanel* FxChain::getTypeUI(int index) const { return index >= 0 && index < size() ? entries[index].panel : nullptr; }
NetListItem* FxChain::getItem(int index) const { return index >= 0 && index < size() ? entries[index].item : nullptr; }
const FxState* FxChain::getState(int index) const { return index >= 0 && index < size() ? &entries[index].state : nullptr; }

bool FxChain::equals(const FxChain& other) const {
  if (size() != other.size() || !(input == other.input)) return false;
  for (int i = 0; i < size(); ++i) {
    const Entry& a = entries[i];
    const Entry& b = other.entries[i];
    if (a.panel != b.panel) return false;
    const int row = i + 1;
    for (int k = 0; k < 2; ++k) {
      if (a.state.dstNode[k] != b.state.dstNode[k]) return false;
      // Destination 0 means unconnected, so its pin and flag are not compared.
      if (a.state.dstNode[k] == 0) continue;
      if (a.state.dstPin[k] != b.state.dstPin[k]) return false;
      // row counts from 1; at index 1 (row 2) a destination of 3 compares the flag, while a
      // destination of 2 does not.
      if (a.state.dstNode[k] > row && a.state.flag[k] != b.state.flag[k]) return false;
    }
  }
  return true;
}
