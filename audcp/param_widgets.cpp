/*
 * Builds the controls for one parameter item by its widget kind and routes their notifications
 * back to the item. make picks the widget class. create places the controls at the layout's
 * running position and moves y down. on_change turns a notification into a choice and hands it to
 * write. refresh reads the stored choice back into the controls. Each control is owned by its
 * widget's controls_ and carries the widget as user data, which widget_of checks by tag.
 */
#include "audcp/param_widgets.h"

#include "audcp/window_framework.h"

namespace audcp {

using namespace platform::ui;

namespace {

// Height of the drop-down list control.
constexpr int combo_height = 21;

class ComboParamWidget final : public ParamWidget {
 public:
  explicit ComboParamWidget(ParamItem& item) : ParamWidget(item) {}
  void create(platform::ui::window& parent, param_layout& l) override {
    // Each entry's item data is its index, so the selection is the choice number; a negative
    // selection is dropped by write.
    list_ = &add(ChildControl::create(control_kind::drop_down_list, parent, 0, "", {l.x + 6, l.y + 10, 84, combo_height}));
    for (std::int64_t i = 0; i < item_.choice_count(); ++i) list_->add_item(item_.choice_name(i), i);
    add(ChildControl::create(control_kind::label, parent, 0, item_.label(), {l.x + 98, l.y + 14, l.width - 116, 18}));
    l.y += 33;
  }
  void on_change(control& from, std::uint32_t code) override {
    if (&from == list_ && code == cbn_selchange) write(list_->selection());
  }
  void refresh() override {
    std::int64_t choice = -1;
    if (item_.read_choice(choice) == 0) list_->set_selection(static_cast<int>(choice));
  }

 private:
  control* list_ = nullptr;
};

class RadioParamWidget final : public ParamWidget {
 public:
  explicit RadioParamWidget(ParamItem& item) : ParamWidget(item) {}
  void create(platform::ui::window& parent, param_layout& l) override {
    // n is the last choice index: with 3 choices n is 2, the group box is 19*3+29 = 86 high and
    // the layout moves down 19*3+38 = 95.
    const auto n = static_cast<int>(item_.choice_count()) - 1;
    add(ChildControl::create(control_kind::group_box, parent, 0, item_.label(),
                             {l.x + 6, l.y + 6, l.width - 24, 19 * (n + 1) + 29}));
    for (int i = 0; i <= n; ++i) {
      auto& button = add(ChildControl::create(control_kind::radio_button, parent, 0, item_.choice_name(i),
                                              {l.x + 18, l.y + 25 + 19 * i, l.width - 48, 20}));
      // Only the first button starts a group, so all buttons act as one set.
      button.set_group_start(i == 0);
      buttons_.push_back(&button);
    }
    l.y += 19 * (n + 1) + 38;
  }
  void on_change(control& from, std::uint32_t code) override {
    // Only a click that leaves a button checked writes; that button's position in buttons_ is the
    // choice number.
    if (code != bn_clicked || from.check() != 1) return;
    for (std::size_t i = 0; i < buttons_.size(); ++i)
      if (buttons_[i] == &from) write(static_cast<std::int64_t>(i));
  }
  void refresh() override {
    std::int64_t choice = -1;
    if (item_.read_choice(choice) != 0) return;
    // Every button but the stored choice is unchecked; a choice outside the buttons leaves none
    // checked.
    for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->set_check(static_cast<std::int64_t>(i) == choice);
  }

 private:
  std::vector<control*> buttons_;
};

class CheckParamWidget final : public ParamWidget {
 public:
  explicit CheckParamWidget(ParamItem& item) : ParamWidget(item) {}
  void create(platform::ui::window& parent, param_layout& l) override {
    box_ = &add(ChildControl::create(control_kind::check_box, parent, 0, item_.label(), {l.x + 6, l.y + 6, l.width - 24, 20}));
    l.y += 24;
  }
  void on_change(control& from, std::uint32_t code) override {
    // The box's check state is written as the choice, so checked is choice 1.
    if (&from == box_ && code == bn_clicked) write(box_->check());
  }
  void refresh() override {
    std::int64_t choice = -1;
    if (item_.read_choice(choice) == 0) box_->set_check(choice == 1);
  }

 private:
  control* box_ = nullptr;
};

class SpinParamWidget final : public ParamWidget {
 public:
  explicit SpinParamWidget(ParamItem& item) : ParamWidget(item) {}
  void create(platform::ui::window& parent, param_layout& l) override {
    // The field and the up-down share one rectangle; the field shows the choice's name, not its
    // number.
    field_ = &add(ChildControl::create(control_kind::read_only_number, parent, 0, "", {l.x + 6, l.y + 10, 64, 20}));
    arrows_ = &add(ChildControl::create(control_kind::up_down, parent, 0, "", {l.x + 6, l.y + 10, 64, 20}));
    // Positions run from 0 to choice_count - 1, e.g. 0 to 4 for five choices.
    arrows_->set_range(0, static_cast<int>(item_.choice_count() - 1));
    add(ChildControl::create(control_kind::label, parent, 0, item_.label(), {l.x + 78, l.y + 13, l.width - 96, 18}));
    l.y += 33;
  }
  void on_change(control& from, std::uint32_t code) override {
    // Only a thumb-position notification from the arrows writes; the field is set first, and a
    // refused write then resets both through refresh.
    if (&from != arrows_ || code != sb_thumb_position) return;
    field_->set_text(item_.choice_name(arrows_->position()));
    write(arrows_->position());
  }
  void refresh() override {
    std::int64_t choice = -1;
    if (item_.read_choice(choice) != 0 || choice < 0) return;  // out of range: the control keeps its position
    arrows_->set_position(static_cast<int>(choice));
    field_->set_text(item_.choice_name(choice));
  }

 private:
  control* field_ = nullptr;
  control* arrows_ = nullptr;
};

}  // namespace

// Null for a hidden item or an unhandled widget kind, so callers must skip a null result.
std::unique_ptr<ParamWidget> ParamWidget::make(ParamItem& item) {
  if (!item.shown()) return nullptr;
  switch (item.widget()) {
    case common::param_widget_drop_down:
      return std::make_unique<ComboParamWidget>(item);
    case common::param_widget_radio:
      return std::make_unique<RadioParamWidget>(item);
    case common::param_widget_check_box:
      return std::make_unique<CheckParamWidget>(item);
    case common::param_widget_spin:
      return std::make_unique<SpinParamWidget>(item);
    default:
      return nullptr;
  }
}

control& ParamWidget::add(std::unique_ptr<control> made) {
  // Pointing back to this widget lets a control's notification be routed through widget_of.
  made->set_user_data(this);
  controls_.push_back(std::move(made));
  // The reference stays valid as controls_ grows, since the vector moves only the unique_ptrs; raw
  // pointers such as list_ rely on this.
  return *controls_.back();
}

void ParamWidget::write(std::int64_t choice) {
  if (choice < 0) return;
  const int code = item_.write_choice(choice);
  // A refused write re-reads the stored value, so the controls stop showing the rejected choice.
  if (code != 0 && code != ruapi_error_reset_needed) refresh();  // 288: stored, applied at the next reset
}

ParamWidget* widget_of(const control& c) {
  auto* widget = static_cast<ParamWidget*>(c.user_data());
  // Null user data, or a tag that differs from tag_text, gives null rather than a widget.
  return widget != nullptr && widget->tagged() ? widget : nullptr;
}

}  // namespace audcp
