/*
 * Turns keys into focus moves and clicks for one root window. Tab and Shift+Tab collect the usable
 * tab stops depth-first in child order, each radio group counting as one stop, and step around
 * that ring from the focused control, wrapping at both ends. Enter clicks the focused push button,
 * or else the first usable default button found depth-first. The arrow keys step around the
 * focused radio button's group, skipping unusable members, then focus and click the button
 * reached.
 */
#include "platform/ui/navigation.h"

#include <algorithm>

#include "platform/ui/control.h"

namespace platform::ui {
namespace {

bool is_radio(const window* w) {
  const auto* c = dynamic_cast<const control*>(w);
  return c != nullptr && c->kind() == control_kind::radio_button;
}

bool usable(const window* w) { return w->isVisible() && w->isEnabled(); }

// A group of radio buttons is one stop: its checked button, else its first.
bool radio_is_stop(window& w) {
  const auto group = radio_group(w);
  const auto checked = std::find_if(group.begin(), group.end(), [](window* r) {
    return usable(r) && static_cast<control*>(r)->check() == 1;
  });
  if (checked != group.end()) return *checked == &w;
  const auto first = std::find_if(group.begin(), group.end(), usable);
  return first != group.end() && *first == &w;
}

void collect_stops(window& parent, std::vector<window*>& stops) {
  for (auto* child : parent.getChildren()) {
    auto* w = dynamic_cast<window*>(child);
    // Skipping also skips the recursion below, so a hidden or disabled window takes its whole
    // subtree out of Tab.
    if (w == nullptr || !usable(w)) continue;
    if (w->tab_stop() && (!is_radio(w) || radio_is_stop(*w))) stops.push_back(w);
    // Descends even into windows that are stops themselves, so controls inside a tab-stop
    // container come right after it in the ring.
    collect_stops(*w, stops);
  }
}

window* step_in(const std::vector<window*>& ring, window* from, bool forward) {
  if (ring.empty()) return nullptr;
  const auto it = std::find(ring.begin(), ring.end(), from);
  // A focus outside the ring (none, or a window that is not a stop) starts at the first stop for
  // Tab and at the last for Shift+Tab.
  if (it == ring.end()) return forward ? ring.front() : ring.back();
  const auto n = static_cast<long>(ring.size());
  // Adding n - 1 instead of subtracting 1 keeps the remainder non-negative: with n = 4 at index 0,
  // stepping back gives (0 + 3) % 4 = 3.
  const auto i = (it - ring.begin() + (forward ? 1 : n - 1)) % n;
  return ring[static_cast<std::size_t>(i)];
}

bool is_push_button(const window* w) {
  const auto* c = dynamic_cast<const control*>(w);
  return c != nullptr && c->kind() == control_kind::push_button;
}

control* default_button_in(window& parent) {
  for (auto* child : parent.getChildren()) {
    auto* w = dynamic_cast<window*>(child);
    if (w == nullptr || !usable(w)) continue;
    if (auto* c = dynamic_cast<control*>(w); c != nullptr && is_push_button(c) && c->default_button()) return c;
    if (auto* inner = default_button_in(*w)) return inner;
  }
  return nullptr;
}

}  // namespace

std::vector<window*> radio_group(window& member) {
  auto* parent = member.parent_window();
  // A window without a parent is a group of itself alone, even when it is not a radio button.
  if (parent == nullptr) return {&member};
  std::vector<window*> siblings;
  for (auto* child : parent->getChildren()) {
    if (auto* w = dynamic_cast<window*>(child)) siblings.push_back(w);
  }
  const auto at = std::find(siblings.begin(), siblings.end(), &member);
  auto first = at;
  while (first != siblings.begin() && !(*first)->group_start()) --first;
  // Searching from the sibling after the member means a member that is itself a group start does
  // not end its own group.
  auto last = at + 1;
  while (last != siblings.end() && !(*last)->group_start()) ++last;
  std::vector<window*> group;
  // Siblings that are not radio buttons are dropped from the span, so other controls may sit
  // between a group's buttons.
  std::copy_if(first, last, std::back_inserter(group), is_radio);
  return group;
}

bool navigate(window& root, nav_key key) {
  auto* focused = root.focused_control();
  if (key == nav_key::tab || key == nav_key::back_tab) {
    std::vector<window*> stops;
    collect_stops(root, stops);
    auto* next = step_in(stops, focused, key == nav_key::tab);
    if (next == nullptr) return false;
    next->take_focus();
    return true;
  }
  if (key == nav_key::enter) {
    // A focused push button wins over the default button even when it is disabled; then the usable
    // check fails and Enter does nothing.
    auto* button = is_push_button(focused) ? static_cast<control*>(focused) : default_button_in(root);
    if (button == nullptr || !usable(button)) return false;
    button->user_click();
    return true;
  }
  if (focused == nullptr || !is_radio(focused)) return false;
  auto group = radio_group(*focused);
  // The focused button is kept even when unusable so step_in can find its place; if no other
  // member is usable, the step returns it and nothing happens.
  std::erase_if(group, [focused](window* r) { return r != focused && !usable(r); });
  auto* next = static_cast<control*>(step_in(group, focused, key == nav_key::next));
  if (next == nullptr || next == focused) return false;
  next->take_focus();
  next->user_click();
  return true;
}

// Right and Down step forward, Left and Up step back; Shift matters only with Tab, and any other
// key is left unhandled.
bool navigate(window& root, const juce::KeyPress& key) {
  const auto code = key.getKeyCode();
  if (code == juce::KeyPress::tabKey)
    return navigate(root, key.getModifiers().isShiftDown() ? nav_key::back_tab : nav_key::tab);
  if (code == juce::KeyPress::returnKey) return navigate(root, nav_key::enter);
  if (code == juce::KeyPress::rightKey || code == juce::KeyPress::downKey) return navigate(root, nav_key::next);
  if (code == juce::KeyPress::leftKey || code == juce::KeyPress::upKey) return navigate(root, nav_key::previous);
  return false;
}

}  // namespace platform::ui
