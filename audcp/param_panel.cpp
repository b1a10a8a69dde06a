/*
 * Builds one widget per descriptor of the source inside the panel window, sizes the window to fit
 * them above the "Restore Defaults" button, and routes command and scroll notifications from child
 * controls to the widget that made them through widget_of_control_.
 */
#include "audcp/param_panel.h"

#include "audcp/control_panel_strings.h"

namespace audcp {

using namespace platform::ui;

ParamPanel::~ParamPanel() { destroy(); }

void ParamPanel::on_create() {
  create_param_widgets();
  restore_ = ChildControl::create(control_kind::push_button, *window(), id_restore_defaults,
                                  load_resource_text(ids_restore_defaults), {0, 0, 120, 21});
  // The extra 51 leaves room below the widgets for the 21-pixel button, which place_button puts 12
  // pixels from the right and bottom edges.
  window()->setSize(window()->getWidth(), widgets_height_ + 51);
  place_button();
}

void ParamPanel::create_param_widgets() {
  param_layout layout;
  layout.width = window()->getWidth() - 12;
  ru_param_descriptor descriptor{};
  for (int index = 0; source_.enum_descriptor(index, descriptor) == 0; ++index) {
    create_param_widget(descriptor, layout);
    // Cleared so that no field of the previous descriptor carries into the next one.
    descriptor = {};
  }
  widgets_height_ = layout.y;
}

void ParamPanel::create_param_widget(const ru_param_descriptor& descriptor, param_layout& layout) {
  auto item = std::make_unique<ParamItem>(source_, descriptor);
  auto widget = ParamWidget::make(*item);
  // Items are kept even without a widget, so "Restore Defaults" also removes parameters that are
  // not shown.
  items_.push_back(std::move(item));
  if (!widget) return;
  widget->create(*window(), layout);
  widget->refresh();
  for (const auto& c : widget->controls()) widget_of_control_[c->handle()] = widget.get();
  widgets_.push_back(std::move(widget));
}

void ParamPanel::place_button() {
  const auto inside = window()->getLocalBounds();
  restore_->setTopLeftPosition(inside.getRight() - 132, inside.getBottom() - 33);
}

void ParamPanel::resize_to(int width, int height) {
  window()->setSize(width, height);
  place_button();
}

void ParamPanel::restore_defaults() {
  for (const auto& item : items_) source_.remove(item->name().c_str());
  for (const auto& w : widgets_) w->refresh();
  if (after_restore_) after_restore_();
}

std::int64_t ParamPanel::on_message(const message& m) {
  control* from = nullptr;
  std::uint32_t code = 0;
  if (m.message == wm_command) {
    code = high_word(m.wparam);
    if (low_word(m.wparam) == id_restore_defaults && code == bn_clicked &&
        static_cast<hwnd>(m.lparam) == restore_->handle()) {
      restore_defaults();
      return 0;
    }
    // Only command codes 0 and 1 go on to a widget.
    if (code > 1) return 0;
  } else if (m.message == wm_hscroll || m.message == wm_vscroll) {
    code = low_word(m.wparam);
    if (code == sb_thumb_track || code == sb_end_scroll) return 0;
  } else {
    return CustomWindow::on_message(m);
  }
  const auto found = widget_of_control_.find(static_cast<hwnd>(m.lparam));
  if (found == widget_of_control_.end()) return 0;
  from = control_from_handle(found->first);
  // The control must resolve and name the same widget as the table before that widget handles the
  // change.
  if (from == nullptr || widget_of(*from) != found->second) return 0;
  found->second->on_change(*from, code);
  return 0;
}

void ParamPanel::on_destroy() {
  // The table goes first, so no handle maps to a widget already freed.
  widget_of_control_.clear();
  widgets_.clear();
  restore_.reset();
}

}  // namespace audcp
