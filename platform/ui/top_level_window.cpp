/*
 * Wraps a JUCE component as a desktop window whose peer flags follow its frame style, and whose
 * close box becomes a wm_close send. show_at places and shows the window, then a settler timer
 * checks every 20 ms where the X server has the frame corner and moves the window by the
 * difference. The settler belongs to the window and is reset before the window leaves the desktop.
 */
#include "platform/ui/top_level_window.h"

namespace platform::ui {

top_level_window::top_level_window(std::string class_name, std::string title, frame_style style)
    : window(std::move(class_name), std::move(title)), style_(style) {
  setOpaque(true);
  setWantsKeyboardFocus(true);
}

class top_level_window::settler final : public juce::Timer {
 public:
  settler(top_level_window& w, juce::Point<int> corner) : window_(w), corner_(corner) { startTimer(20); }

 private:
  void timerCallback() override {
    const auto off = corner_ - window_.frame_corner();
    if (!off.isOrigin()) {
      still_ = 0;
      window_.setTopLeftPosition(window_.getScreenPosition() + off);
    }
    // Stops after 100 ticks (about two seconds at 20 ms) or after five ticks in a row without a
    // correction; any move resets the still count.
    if (++ticks_ >= 100 || ++still_ >= 5) stopTimer();
  }

  top_level_window& window_;
  juce::Point<int> corner_;
  int ticks_ = 0, still_ = 0;
};

void top_level_window::show_at(juce::Point<int> corner) {
  setTopLeftPosition(corner);
  show();
  // Replacing an earlier settler destroys it, which stops its timer, so only the newest corner is
  // chased.
  settler_ = std::make_unique<settler>(*this, corner);
}

top_level_window::~top_level_window() {
  // The settler goes first, so no tick moves the window while it is being taken off the desktop.
  settler_.reset();
  if (isOnDesktop()) removeFromDesktop();
}

void top_level_window::show() {
  if (!isOnDesktop()) {
    int flags = juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasCloseButton;
    if (style_ == frame_style::main_window) flags |= juce::ComponentPeer::windowHasMinimiseButton;
    addToDesktop(flags);
  }
  setVisible(true);
  toFront(true);
}

void top_level_window::restore_and_raise() {
  if (auto* peer = getPeer()) peer->setMinimised(false);
  setVisible(true);
  toFront(true);
}

bool top_level_window::minimised() const {
  auto* peer = getPeer();
  return peer != nullptr && peer->isMinimised();
}

unsigned long top_level_window::native_id() const {
  auto* peer = getPeer();
  return peer == nullptr ? 0 : reinterpret_cast<unsigned long>(peer->getNativeHandle());
}

void top_level_window::paint(juce::Graphics& g) { g.fillAll(juce::Colour{0xFFD4D0C8}); }

void top_level_window::userTriedToCloseWindow() { send({wm_close, 0, 0}); }

void top_level_window::focusGained(FocusChangeType) {
  // Only a shown control other than the window itself is handed the keyboard focus; otherwise the
  // window keeps it.
  auto* focused = focused_control();
  if (focused != nullptr && focused != this && focused->isShowing()) focused->take_focus();
}

}  // namespace platform::ui
