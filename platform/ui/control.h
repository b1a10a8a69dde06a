#pragma once
// The standard controls of the window layer: one class whose kind decides
// its look and what it holds and tells. State changed by the program
// (set_selection, set_check, set_position) notifies nothing, except a list
// view's selection, which tells its parent as the system's list view does;
// what a user does (the user_* calls, which the mouse and keyboard handlers
// and tests use) notifies the parent:
//   push button, check box, radio button: wm_command (id, bn_clicked)
//     after an automatic check box toggled or an automatic radio button
//     checked itself and cleared the others of its group;
//   drop-down list: wm_command (id, cbn_selchange) for a new selection;
//   list view: wm_notify with a list_view_change per item whose state moved;
//   slider: wm_hscroll with sb_thumb_track while dragged, sb_thumb_position
//     at release, then sb_end_scroll; keys give line and page steps, then
//     sb_end_scroll;
//   up-down: wm_vscroll with sb_thumb_position, then sb_end_scroll.
// Notifications carry the control's handle in lParam. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/window.h"

namespace platform::ui {

enum class control_kind {
  group_box,
  label,
  bitmap,
  sunken_frame,
  list_view,
  drop_down_list,
  slider,
  check_box,
  push_button,
  radio_button,
  read_only_number,
  up_down,
};

// The system's window class name of a kind ("Button", "SysListView32"...).
const char* control_class_name(control_kind kind);

struct list_item {
  std::string text;
  std::int64_t data = 0;
};

class control : public window {
 public:
  // Tab stops and the group start of radio buttons follow the kind; an
  // up-down takes the control made just before it in its parent as its
  // number field when it is added (automatic buddy, aligned right).
  control(control_kind kind, std::uint32_t id, std::string text = {});

  control_kind kind() const { return kind_; }

  // Label alignment (labels are left-aligned unless told).
  void set_right_aligned(bool on) { right_aligned_ = on; repaint(); }

  // A push button that Enter presses wherever the focus is in its window,
  // unless the focus is on another push button.
  bool default_button() const { return default_button_; }
  void set_default_button(bool on) { default_button_ = on; repaint(); }

  // Items of list views and drop-down lists.
  int add_item(std::string text, std::int64_t data);
  void clear_items();
  int item_count() const { return static_cast<int>(items_.size()); }
  const list_item* item(int index) const;
  // -1 when none.
  int selection() const { return selection_; }
  void set_selection(int index);

  // Check boxes and radio buttons: 0 clear, 1 checked.
  int check() const { return check_; }
  void set_check(int state);

  // Sliders and up-downs; the position stays within the range.
  void set_range(int minimum, int maximum);
  int range_min() const { return min_; }
  int range_max() const { return max_; }
  int position() const { return position_; }
  void set_position(int position);
  // An up-down's number field (0 when none).
  hwnd buddy() const { return buddy_; }

  // A bitmap control's picture.
  void set_image(juce::Image image) { image_ = std::move(image); repaint(); }
  const juce::Image& image() const { return image_; }

  // What a user does; nothing while the control is disabled.
  void user_click();
  void user_choose(int index);
  void user_drag_to(int position);
  void user_release();
  void user_step(int delta);  // up-down; a slider's arrow keys
  void user_page(int delta);  // slider

 protected:
  void paint(juce::Graphics& g) override;
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDrag(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;
  bool keyPressed(const juce::KeyPress& key) override;
  void parentHierarchyChanged() override;

 private:
  void notify_command(std::uint32_t code);
  void notify_scroll(std::uint32_t code, int position);
  void notify_list_change(int item, std::uint32_t new_state, std::uint32_t old_state);
  int clamp_position(int position) const;
  int position_at(int x) const;
  void attach_buddy();

  control_kind kind_;
  bool right_aligned_ = false;
  bool default_button_ = false;
  std::vector<list_item> items_;
  int selection_ = -1;
  int check_ = 0;
  int min_ = 0, max_ = 100, position_ = 0;
  bool dragging_ = false;
  hwnd buddy_ = 0;
  juce::Image image_;
};

// The control of this handle, or none.
control* control_from_handle(hwnd handle);

}  // namespace platform::ui
