/*
 * Implements the one control class, whose kind picks the system class name, the tab stop and
 * whether it keeps items, a check state or a range. Setters change state and repaint. The user_*
 * calls first check that the control is enabled, change state through those setters, then tell the
 * parent through notify_command, notify_scroll or notify_list_change. Mouse and key handlers only
 * turn input into user_* calls. An up-down binds its number field when it gets a parent.
 */
#include "platform/ui/control.h"

#include <algorithm>

#include "platform/ui/navigation.h"
#include "platform/ui/shared_fonts.h"

namespace platform::ui {
namespace {

// Pixel height of a list view row, used to turn a click's y into a row index; paint draws rows
// with the same 17.
constexpr int list_row_height = 17;
// Width an up-down takes from its number field when it attaches as buddy.
constexpr int up_down_width = 16;

// Kinds that get a tab stop; group boxes, labels, bitmaps, frames and read-only numbers do not.
bool takes_tab_stop(control_kind kind) {
  switch (kind) {
    case control_kind::list_view:
    case control_kind::drop_down_list:
    case control_kind::slider:
    case control_kind::check_box:
    case control_kind::push_button:
    case control_kind::radio_button:
    case control_kind::up_down:
      return true;
    default:
      return false;
  }
}

}  // namespace

const char* control_class_name(control_kind kind) {
  switch (kind) {
    case control_kind::group_box:
    case control_kind::check_box:
    case control_kind::push_button:
    case control_kind::radio_button:
      return "Button";
    case control_kind::label:
    case control_kind::bitmap:
    case control_kind::sunken_frame:
      return "Static";
    case control_kind::list_view:
      return "SysListView32";
    case control_kind::drop_down_list:
      return "ComboBox";
    case control_kind::slider:
      return "msctls_trackbar32";
    case control_kind::read_only_number:
      return "Edit";
    case control_kind::up_down:
      return "msctls_updown32";
  }
  // Reached only for a value outside the enum, since each listed kind returns inside the switch.
  return "Static";
}

control::control(control_kind kind, std::uint32_t id, std::string text)
    : window(control_class_name(kind), std::move(text), id), kind_(kind) {
  // Tab stop is fixed here from the kind; the caller can change it later through set_tab_stop.
  set_tab_stop(takes_tab_stop(kind));
  setVisible(true);
}

int control::add_item(std::string text, std::int64_t data) {
  items_.push_back({std::move(text), data});
  repaint();
  // The new item is always last, so its index is the count minus one.
  return item_count() - 1;
}

void control::clear_items() {
  items_.clear();
  // With no items left, no index can be selected, so the selection goes back to none.
  selection_ = -1;
  repaint();
}

const list_item* control::item(int index) const {
  return index >= 0 && index < item_count() ? &items_[static_cast<std::size_t>(index)] : nullptr;
}

void control::set_selection(int index) {
  // Any out-of-range index means none: set_selection(7) on three items selects -1, as does
  // set_selection(-5).
  if (index < -1 || index >= item_count()) index = -1;
  const int old = selection_;
  // Setting the current selection again repaints nothing and notifies nothing.
  if (old == index) return;
  selection_ = index;
  repaint();
  if (kind_ != control_kind::list_view) return;
  constexpr auto chosen = lvis_selected | lvis_focused;
  // The old item first loses both selected and focused, then the new one gains both, matching two
  // separate item-changed notifications.
  if (old >= 0) notify_list_change(old, 0, chosen);
  if (index >= 0) notify_list_change(index, chosen, 0);
}

void control::set_check(int state) {
  // Any nonzero state is stored as 1, so check() only ever returns 0 or 1.
  check_ = state != 0 ? 1 : 0;
  repaint();
}

void control::set_range(int minimum, int maximum) {
  min_ = minimum;
  // A maximum below the minimum collapses the range: set_range(10, 5) gives 10..10 and clamps the
  // position to 10.
  max_ = std::max(minimum, maximum);
  position_ = clamp_position(position_);
  repaint();
}

void control::set_position(int position) {
  position_ = clamp_position(position);
  repaint();
}

int control::clamp_position(int position) const { return std::clamp(position, min_, max_); }

void control::user_click() {
  if (!isEnabled()) return;
  if (kind_ == control_kind::check_box) {
    // A check box toggles between 0 and 1 before the click is reported.
    set_check(check_ == 1 ? 0 : 1);
  } else if (kind_ == control_kind::radio_button) {
    // Each member of the radio group is cleared except this one, which is checked; the group's
    // membership comes from radio_group.
    for (auto* member : radio_group(*this)) static_cast<control*>(member)->set_check(member == this ? 1 : 0);
  } else if (kind_ != control_kind::push_button) {
    // Kinds other than the three buttons ignore clicks and send nothing.
    return;
  }
  notify_command(bn_clicked);
}

void control::user_choose(int index) {
  if (!isEnabled() || index < 0 || index >= item_count()) return;
  if (kind_ == control_kind::list_view) {
    set_selection(index);
  } else if (kind_ == control_kind::drop_down_list) {
    // A drop-down writes selection_ directly rather than through set_selection, so only
    // cbn_selchange is sent, never list-view notifications.
    selection_ = index;
    repaint();
    notify_command(cbn_selchange);
  }
}

void control::user_drag_to(int position) {
  if (!isEnabled() || kind_ != control_kind::slider) return;
  // Marks the drag so that user_release later sends the closing scroll codes.
  dragging_ = true;
  set_position(position);
  // Sends the clamped position, not the one asked for.
  notify_scroll(sb_thumb_track, position_);
}

void control::user_release() {
  // A release with no drag in progress sends nothing.
  if (!dragging_) return;
  dragging_ = false;
  notify_scroll(sb_thumb_position, position_);
  notify_scroll(sb_end_scroll, position_);
}

void control::user_step(int delta) {
  if (!isEnabled() || delta == 0) return;
  if (kind_ == control_kind::slider) {
    // A slider reports a line step even when the position is already at a limit and does not move.
    set_position(position_ + delta);
    notify_scroll(delta > 0 ? sb_line_down : sb_line_up, position_);
    notify_scroll(sb_end_scroll, position_);
  } else if (kind_ == control_kind::up_down) {
    const int moved = clamp_position(position_ + delta);
    // An up-down at its limit stays silent: at 100 of 0..100, a step of +1 clamps to 100 and
    // returns.
    if (moved == position_) return;
    set_position(moved);
    notify_scroll(sb_thumb_position, position_);
    notify_scroll(sb_end_scroll, position_);
  }
}

void control::user_page(int delta) {
  if (!isEnabled() || delta == 0 || kind_ != control_kind::slider) return;
  // A page is one fifth of the range, at least 1: range 0..100 pages by 20, range 0..3 by 1, times
  // the sign of delta.
  set_position(position_ + delta * std::max(1, (max_ - min_) / 5));
  notify_scroll(delta > 0 ? sb_page_down : sb_page_up, position_);
  notify_scroll(sb_end_scroll, position_);
}

void control::notify_command(std::uint32_t code) {
  if (auto* parent = parent_window()) parent->send({wm_command, make_wparam(id(), code), handle()});
}

void control::notify_scroll(std::uint32_t code, int position) {
  // Sliders report horizontal scrolling and up-downs vertical scrolling.
  const auto message_id = kind_ == control_kind::slider ? wm_hscroll : wm_vscroll;
  // The position goes into the wParam only with the thumb codes; line, page and end codes carry 0
  // there.
  const auto shown = code == sb_thumb_position || code == sb_thumb_track ? static_cast<std::uint32_t>(position) : 0u;
  if (auto* parent = parent_window()) parent->send({message_id, make_wparam(code, shown), handle()});
}

void control::notify_list_change(int item, std::uint32_t new_state, std::uint32_t old_state) {
  auto* parent = parent_window();
  if (parent == nullptr) return;
  // The change record lives on this stack frame, so the address passed in lParam is valid only
  // while send runs.
  list_view_change change{{handle(), id(), lvn_item_changed}, item, new_state, old_state};
  parent->send({wm_notify, id(), reinterpret_cast<std::int64_t>(&change)});
}

void control::attach_buddy() {
  auto* parent = parent_window();
  // Binds at most once and only for an up-down that has a parent.
  if (kind_ != control_kind::up_down || buddy_ != 0 || parent == nullptr) return;
  const auto index = parent->getIndexOfChildComponent(this);
  // The buddy is the sibling made just before this control, and only when it is a read-only
  // number.
  auto* field = index > 0 ? dynamic_cast<control*>(parent->getChildComponent(index - 1)) : nullptr;
  if (field == nullptr || field->kind() != control_kind::read_only_number) return;
  buddy_ = field->handle();
  // Aligned right: the field gives up the room the arrows take.
  const auto r = field->getBounds();
  field->setBounds(r.withTrimmedRight(up_down_width));
  // Example: a field at x 10 and width 60 shrinks to width 44, and the up-down takes x 54 to 70 at
  // the field's height.
  setBounds(r.getRight() - up_down_width, r.getY(), up_down_width, r.getHeight());
}

void control::parentHierarchyChanged() {
  // The base handler runs first, so the window is fully in its new parent before the buddy search
  // looks at siblings.
  window::parentHierarchyChanged();
  attach_buddy();
}

int control::position_at(int x) const {
  // The track has an 8-pixel margin on each side; inner is at least 1, so a narrow slider never
  // divides by zero.
  const int inner = std::max(1, getWidth() - 16);
  const double fraction = std::clamp((x - 8) / static_cast<double>(inner), 0.0, 1.0);
  // Rounds to the nearest value: width 116 gives inner 100, x 58 gives fraction 0.5, and range
  // 0..10 gives 5.
  return min_ + static_cast<int>(fraction * (max_ - min_) + 0.5);
}

void control::mouseDown(const juce::MouseEvent& e) {
  if (!isEnabled()) return;
  // Focus moves before the click is handled, so key presses after it reach this control.
  if (tab_stop()) take_focus();
  switch (kind_) {
    case control_kind::list_view: {
      // Rows above the item count are ignored; user_choose also rejects a negative row.
      const int row = e.y / list_row_height;
      if (row < item_count()) user_choose(row);
      break;
    }
    case control_kind::drop_down_list: {
      juce::PopupMenu menu;
      for (int i = 0; i < item_count(); ++i)
        menu.addItem(i + 1, juce::String::fromUTF8(items_[static_cast<std::size_t>(i)].text.c_str()), true, i == selection_);
      // The menu answers later, so the control may be gone; the safe pointer turns null and the
      // choice is dropped.
      juce::Component::SafePointer<control> self(this);
      menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this), [self](int result) {
        if (self != nullptr && result > 0) self->user_choose(result - 1);
      });
      break;
    }
    case control_kind::slider:
      user_drag_to(position_at(e.x));
      break;
    case control_kind::up_down:
      // The upper half steps up by 1 and the lower half down, matching the arrows paint draws.
      user_step(e.y < getHeight() / 2 ? 1 : -1);
      break;
    default:
      break;
  }
}

void control::mouseDrag(const juce::MouseEvent& e) {
  if (kind_ == control_kind::slider && dragging_) {
    const int at = position_at(e.x);
    // Sends a track message only when the pointer moves the thumb to a new value.
    if (at != position_) user_drag_to(at);
  }
}

void control::mouseUp(const juce::MouseEvent& e) {
  if (kind_ == control_kind::slider) {
    user_release();
  } else if ((kind_ == control_kind::push_button || kind_ == control_kind::check_box ||
              kind_ == control_kind::radio_button) &&
             getLocalBounds().contains(e.getPosition())) {
    user_click();
  }
}

bool control::keyPressed(const juce::KeyPress& key) {
  const auto code = key.getKeyCode();
  const bool forward = code == juce::KeyPress::rightKey || code == juce::KeyPress::downKey;
  const bool backward = code == juce::KeyPress::leftKey || code == juce::KeyPress::upKey;
  switch (kind_) {
    case control_kind::slider:
      // On a slider, right and down step +1, left and up step -1.
      if (forward || backward) return user_step(forward ? 1 : -1), true;
      if (code == juce::KeyPress::pageDownKey || code == juce::KeyPress::pageUpKey)
        return user_page(code == juce::KeyPress::pageDownKey ? 1 : -1), true;
      break;
    case control_kind::up_down:
      // On an up-down, up raises the value, the reverse of a slider's up key.
      if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
        return user_step(code == juce::KeyPress::upKey ? 1 : -1), true;
      break;
    case control_kind::drop_down_list:
    case control_kind::list_view:
      if (forward || backward) {
        // Arrows move the selection by one within the items: from no selection (-1), either arrow
        // lands on item 0.
        user_choose(std::clamp(selection_ + (forward ? 1 : -1), 0, item_count() - 1));
        return true;
      }
      break;
    case control_kind::push_button:
    case control_kind::check_box:
    case control_kind::radio_button:
      if (code == juce::KeyPress::spaceKey) return user_click(), true;
      break;
    default:
      break;
  }
  // Keys not handled above go to the base window's handler.
  return window::keyPressed(key);
}

// Null when the handle names no window or a window that is not a control.
control* control_from_handle(hwnd handle) { return dynamic_cast<control*>(from_handle(handle)); }

}  // namespace platform::ui
