#include "platform/ui/top_level_window.h"

namespace platform::ui {

top_level_window::top_level_window(std::string class_name, std::string title, frame_style style)
    : window(std::move(class_name), std::move(title)), style_(style) {
  setOpaque(true);
}

top_level_window::~top_level_window() {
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

}  // namespace platform::ui
