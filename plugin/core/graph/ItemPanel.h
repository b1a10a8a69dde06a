// An item's panel as the graph sees it; built by the item's panel factory on
// the message thread. The real panels implement it; tests use small fakes.
#pragma once

#include <cstdint>

class ItemPanel {
public:
  virtual ~ItemPanel() = default;
  virtual void refreshValues(std::int32_t step, bool all) = 0;
  virtual void setSeriesLink(bool linked) = 0;
};
