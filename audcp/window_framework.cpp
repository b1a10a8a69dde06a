/*
 * Makes custom windows, as a child or as a tool pop-up, and standard child controls. Every message
 * of a custom window passes through CustomWindow::procedure to the virtual on_message. Closing a
 * pop-up hides it and posts a private message. When that message arrives, procedure destroys the
 * window, and on_destroy runs before the window object is freed.
 */
#include "audcp/window_framework.h"

namespace audcp {

using namespace platform::ui;

namespace {
// Posted to a pop-up after its close, so the window goes once its own
// message has returned.
constexpr std::uint32_t wm_destroy_closed = 0x8000 + 0x41;
}  // namespace

// The one procedure of every custom window: the object's handler.
class custom_window_procedure {
 public:
  // Friend of CustomWindow, so the window classes below can reach its private procedure.
  static std::int64_t call(CustomWindow& owner, const message& m) { return owner.procedure(m); }
};

namespace {

class custom_child final : public window {
 public:
  custom_child(CustomWindow& owner, std::string class_name, std::string title, std::uint32_t id)
      : window(std::move(class_name), std::move(title), id), owner_(owner) {}
  std::int64_t handle_message(const message& m) override { return custom_window_procedure::call(owner_, m); }

 private:
  CustomWindow& owner_;
};

class custom_popup final : public top_level_window {
 public:
  custom_popup(CustomWindow& owner, std::string class_name, std::string title)
      : top_level_window(std::move(class_name), std::move(title), frame_style::tool_window), owner_(owner) {}
  std::int64_t handle_message(const message& m) override { return custom_window_procedure::call(owner_, m); }

 private:
  CustomWindow& owner_;
};

}  // namespace

WindowBase::~WindowBase() { destroy(); }

void WindowBase::destroy() {
  // A second destroy, or one with no window, does nothing; on_destroy still sees the window alive.
  if (!window_) return;
  on_destroy();
  window_.reset();
}

CustomWindow::~CustomWindow() { destroy(); }

hwnd CustomWindow::create(const std::string& class_name, platform::ui::window* parent, const std::string& title, window_style style,
                          juce::Rectangle<int> rect, std::uint32_t id) {
  if (window_) {
    // A live pop-up is restored and raised; a child is only brought to the front, without taking
    // focus.
    if (auto* popup = dynamic_cast<top_level_window*>(window_.get())) popup->restore_and_raise();
    else window_->toFront(false);
    return window_->handle();
  }
  if (style == window_style::child) {
    window_ = std::make_unique<custom_child>(*this, class_name, title, id);
    window_->setBounds(rect);
    window_->set_visible(true);
    // Without a parent, the child is made visible but attached to no window.
    if (parent != nullptr) parent->add_child(*window_);
  } else {
    auto popup = std::make_unique<custom_popup>(*this, class_name, title);
    popup->setBounds(rect);
    // The pop-up gets its bounds here, but this code does not make it visible.
    window_ = std::move(popup);
  }
  // Runs after window_ is set, so on_create can use window() and handle().
  on_create();
  return window_->handle();
}

std::int64_t CustomWindow::on_message(const message& m) {
  // A child ignores wm_close; a pop-up is hidden now and destroyed only once the posted message
  // arrives.
  if (m.message == wm_close && dynamic_cast<top_level_window*>(window_.get()) != nullptr) {
    window_->set_visible(false);
    post_message(window_->handle(), {wm_destroy_closed, 0, 0});
  }
  return 0;
}

std::int64_t CustomWindow::procedure(const message& m) {
  // Checked before on_message, so an override cannot keep a closed pop-up alive.
  if (m.message == wm_destroy_closed) {
    destroy();  // nothing of the window is touched after this
    return 0;
  }
  return on_message(m);
}

juce::Rectangle<int> desktop_area() {
  const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
  // An empty rectangle when no primary display is known.
  return display == nullptr ? juce::Rectangle<int>() : display->totalArea;
}

std::unique_ptr<control> ChildControl::create(control_kind kind, platform::ui::window& parent, std::uint32_t id,
                                              const std::string& text, juce::Rectangle<int> rect) {
  auto made = std::make_unique<control>(kind, id, text);
  // Bounds are set before the control joins the parent; the returned pointer owns the control.
  made->setBounds(rect);
  parent.add_child(*made);
  made->set_visible(true);
  return made;
}

}  // namespace audcp
