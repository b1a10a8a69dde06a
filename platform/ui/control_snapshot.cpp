/*
 * Lists a window's controls for the controls query by walking its child components depth first,
 * each control before its own children. Each record holds id, class name, shown text, enabled and
 * visible flags, and one number whose meaning depends on the kind.
 */
#include "platform/ui/control_snapshot.h"

#include "platform/ui/control.h"

namespace platform::ui {
namespace {

// List selection index, check state or range position by kind; -1 for kinds that hold none.
std::int32_t selection_of(const control& c) {
  switch (c.kind()) {
    case control_kind::list_view:
    case control_kind::drop_down_list:
      return c.selection();
    case control_kind::check_box:
    case control_kind::radio_button:
      return c.check();
    case control_kind::slider:
    case control_kind::up_down:
      return c.position();
    default:
      return -1;
  }
}

void describe_into(window& parent, std::vector<platform::user::control_state>& out) {
  for (auto* child : parent.getChildren()) {
    auto* w = dynamic_cast<window*>(child);
    if (w == nullptr) continue;
    if (auto* c = dynamic_cast<control*>(w)) {
      auto text = c->text();
      if (c->kind() == control_kind::drop_down_list || c->kind() == control_kind::list_view) {
        // Lists report the chosen item's text in place of the caption; with no selection they keep
        // the caption.
        if (const auto* chosen = c->item(c->selection())) text = chosen->text;
      }
      out.push_back({c->id(), c->class_name(), text, c->isEnabled(), c->isVisible(), selection_of(*c)});
    }
    // Recursion runs for every child window, control or not, so controls inside plain child
    // windows are found too.
    describe_into(*w, out);
  }
}

}  // namespace

std::vector<platform::user::control_state> describe_controls(window& root) {
  std::vector<platform::user::control_state> out;
  describe_into(root, out);
  return out;
}

}  // namespace platform::ui
