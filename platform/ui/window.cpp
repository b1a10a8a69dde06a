/*
 * Each window takes the next number from a process-wide handle table when it is made and leaves
 * the table when destroyed, so a handle maps back to a live window from any thread, under the
 * table's mutex. The focus is stored as a handle on the root window. Timers are kept by handle in
 * the message loop, and any key reaching a window goes to the navigation of its root.
 */
#include "platform/ui/window.h"

#include <mutex>
#include <unordered_map>

#include "platform/ui/message_loop.h"
#include "platform/ui/navigation.h"

namespace platform::ui {
namespace {

// Handles of live windows; post_message reads it from any thread.
struct handle_table {
  std::mutex mutex;
  std::unordered_map<hwnd, window*> windows;
  // Handles start at 0x10 and only count up, so 0 keeps meaning no window.
  hwnd next = 0x10;
};

handle_table& handles() {
  static auto* table = new handle_table;  // outlives windows destroyed at exit
  return *table;
}

bool on_main_thread() { return juce::MessageManager::existsAndIsCurrentThread(); }

}  // namespace

window::window(std::string class_name, std::string text, std::uint32_t id)
    : class_name_(std::move(class_name)), text_(std::move(text)), id_(id) {
  auto& table = handles();
  std::lock_guard lock(table.mutex);
  handle_ = table.next++;
  table.windows.emplace(handle_, this);
  setName(juce::String::fromUTF8(text_.c_str()));
}

window::~window() {
  // Timers are killed while the handle still names this window in the table.
  kill_all_timers(handle_);
  auto& table = handles();
  std::lock_guard lock(table.mutex);
  table.windows.erase(handle_);
}

void window::set_text(std::string text) {
  text_ = std::move(text);
  setName(juce::String::fromUTF8(text_.c_str()));
  repaint();
}

void window::add_child(window& child) { addChildComponent(child); }

window* window::parent_window() const { return dynamic_cast<window*>(getParentComponent()); }

window& window::root_window() {
  window* w = this;
  while (auto* parent = w->parent_window()) w = parent;
  return *w;
}

window* window::child_by_id(std::uint32_t id) const {
  for (auto* child : getChildren()) {
    auto* w = dynamic_cast<window*>(child);
    if (w != nullptr && w->id() == id) return w;
  }
  return nullptr;
}

std::int64_t window::handle_message(const message&) { return 0; }

std::int64_t window::send(const message& m) {
  // Off the main thread the handler does not run, and 0 comes back, the same answer as an
  // unhandled message.
  if (!on_main_thread()) return 0;
  return handle_message(m);
}

window* window::focused_control() {
  auto* w = from_handle(root_window().focused_);
  // The stored handle may name a window that has since been destroyed or moved under another root;
  // either case reads as no focus.
  return w != nullptr && &w->root_window() == &root_window() ? w : nullptr;
}

void window::take_focus() {
  // The focus is recorded even when the window cannot take JUCE's keyboard focus yet, so the
  // root's focusGained can hand it over later.
  root_window().focused_ = handle_;
  if (isShowing() && getWantsKeyboardFocus()) grabKeyboardFocus();
}

void window::set_timer(std::uint32_t timer_id, std::uint32_t period_ms) { start_timer(handle_, timer_id, period_ms); }

void window::kill_timer(std::uint32_t timer_id) { stop_timer(handle_, timer_id); }

// Whether the window wants JUCE's keyboard focus follows its tab stop flag and is set each time it
// is placed or moved, so a set_tab_stop made before add_child still takes effect.
void window::parentHierarchyChanged() { setWantsKeyboardFocus(tab_stop_); }

bool window::keyPressed(const juce::KeyPress& key) { return navigate(root_window(), key); }

window* from_handle(hwnd handle) {
  auto& table = handles();
  std::lock_guard lock(table.mutex);
  auto it = table.windows.find(handle);
  return it == table.windows.end() ? nullptr : it->second;
}

std::int64_t send_message(hwnd handle, const message& m) {
  if (!on_main_thread()) return 0;
  auto* w = from_handle(handle);
  return w == nullptr ? 0 : w->send(m);
}

}  // namespace platform::ui
