/*
 * Shows message boxes as JUCE alert windows with the button set's labels. On the message thread
 * the box runs modally at once. From another thread it is run through the message manager, which
 * blocks the caller until the answer is written back. With no message manager, the set's default
 * answer is returned without showing anything.
 */
#include "platform/ui/message_box_window.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

namespace platform::ui {

using platform::user::box_answer;
using platform::user::box_buttons;
using platform::user::box_icon;

namespace {

// Buttons in display order, each with the answer it returns; an unknown set falls back to a single
// OK.
std::vector<std::pair<const char*, box_answer>> buttons_of(box_buttons set) {
  switch (set) {
    case box_buttons::ok: return {{"OK", box_answer::ok}};
    case box_buttons::ok_cancel: return {{"OK", box_answer::ok}, {"Cancel", box_answer::cancel}};
    case box_buttons::abort_retry_ignore:
      return {{"Abort", box_answer::abort}, {"Retry", box_answer::retry}, {"Ignore", box_answer::ignore}};
    case box_buttons::yes_no_cancel:
      return {{"Yes", box_answer::yes}, {"No", box_answer::no}, {"Cancel", box_answer::cancel}};
    case box_buttons::yes_no: return {{"Yes", box_answer::yes}, {"No", box_answer::no}};
    case box_buttons::retry_cancel: return {{"Retry", box_answer::retry}, {"Cancel", box_answer::cancel}};
  }
  return {{"OK", box_answer::ok}};
}

juce::MessageBoxIconType icon_of(box_icon icon) {
  switch (icon) {
    // Errors and warnings share the warning icon.
    case box_icon::error: return juce::MessageBoxIconType::WarningIcon;
    case box_icon::warning: return juce::MessageBoxIconType::WarningIcon;
    case box_icon::information: return juce::MessageBoxIconType::InfoIcon;
    case box_icon::question: return juce::MessageBoxIconType::QuestionIcon;
    case box_icon::none: break;
  }
  return juce::MessageBoxIconType::NoIcon;
}

box_answer show_on_main_thread(const platform::user::message_box& box) {
  juce::AlertWindow window(juce::String::fromUTF8(box.caption.c_str()), juce::String::fromUTF8(box.text.c_str()),
                           icon_of(box.icon));
  const auto buttons = buttons_of(box.buttons);
  // Closing without a button answers cancel when the set has one, else its first button.
  box_answer closed = buttons.front().second;
  for (const auto& [label, answer] : buttons) {
    // The answer's value is the button's return code, so it comes back unchanged from
    // runModalLoop.
    window.addButton(label, static_cast<int>(answer));
    if (answer == box_answer::cancel) closed = answer;
  }
  const int pressed = window.runModalLoop();
  // 0 is read as a close without a button, which relies on every answer a button carries being
  // nonzero.
  return pressed == 0 ? closed : static_cast<box_answer>(pressed);
}

}  // namespace

box_answer show_box_in_window(const platform::user::message_box& box) {
  if (juce::MessageManager::existsAndIsCurrentThread()) return show_on_main_thread(box);
  // Kept when no message manager exists, so the box is never shown.
  box_answer answer = platform::user::default_answer(box.buttons);
  auto* manager = juce::MessageManager::getInstanceWithoutCreating();
  if (manager == nullptr) return answer;
  // Points at this stack frame's box and answer; this is valid because callFunctionOnMessageThread
  // waits for the call to finish.
  std::pair<const platform::user::message_box*, box_answer*> call{&box, &answer};
  manager->callFunctionOnMessageThread(
      [](void* data) -> void* {
        auto* asked = static_cast<std::pair<const platform::user::message_box*, box_answer*>*>(data);
        *asked->second = show_on_main_thread(*asked->first);
        return nullptr;
      },
      &call);
  return answer;
}

platform::user::message_box_shower install_window_message_box_shower() {
  // Returns the shower that was installed before, so a caller can restore it.
  return platform::user::install_message_box_shower(show_box_in_window);
}

}  // namespace platform::ui
