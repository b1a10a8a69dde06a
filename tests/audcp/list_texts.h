#pragma once
// The texts of a list control's items, in order.

#include <string>
#include <vector>

#include "platform/ui/control.h"

namespace audcp::test {

inline std::vector<std::string> texts(const platform::ui::control& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.item_count(); ++i) out.push_back(list.item(i)->text);
  return out;
}

}  // namespace audcp::test
