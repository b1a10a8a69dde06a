/*
 * Each link owns one entry in the machine's window table and a thread that blocks on that entry's
 * queue. Ordinary messages are forwarded to the window's handle with post_message, while restore
 * requests and controls queries are handed to the message thread through callAsync, which reaches
 * the window only through a SafePointer. The destructor deletes the entry first, which ends
 * get_message's wait, and only then joins the thread.
 */
#include "platform/ui/table_link.h"

#include "platform/core/status.h"
#include "platform/ui/control_snapshot.h"
#include "platform/user/window_controls.h"

namespace platform::ui {

table_link::table_link(top_level_window& window, platform::user::window_handle table_handle)
    : window_(window.handle()), table_handle_(table_handle), target_(&window), thread_([this] { pump(); }) {}

table_link::~table_link() {
  platform::user::destroy_window(table_handle_);  // ends the wait of the pump
  thread_.join();
}

std::unique_ptr<table_link> table_link::enter(top_level_window& window) {
  const auto handle = platform::user::create_window(window.class_name(), window.text());
  if (handle == 0) return nullptr;
  return std::unique_ptr<table_link>(new table_link(window, handle));
}

table_link::single_result table_link::enter_single(top_level_window& window) {
  const auto made = platform::user::create_single_window(window.class_name(), window.text());
  single_result result;
  result.existing = made.existing;
  if (made.created != 0) result.link.reset(new table_link(window, made.created));
  return result;
}

void table_link::pump() {
  platform::user::posted_message m;
  while (platform::user::get_message(table_handle_, m, platform::infinite_ms)) {
    if (m.message == platform::user::wm_syscommand && m.wparam == platform::user::sc_restore) {
      // The safe pointer is copied into the call, so a window destroyed before the call runs reads
      // as null and is skipped.
      auto target = target_;
      juce::MessageManager::callAsync([target] {
        if (target != nullptr) target->restore_and_raise();
      });
      continue;
    }
    if (m.message == platform::user::wm_query_controls) {
      auto target = target_;
      const auto reply = static_cast<platform::user::window_handle>(m.wparam);
      juce::MessageManager::callAsync([target, reply] {
        if (target != nullptr) platform::user::answer_controls_query(reply, describe_controls(*target));
      });
      continue;
    }
    // Forwarding goes by handle, so a message for a window destroyed in the meantime is dropped
    // rather than delivered to a dead object.
    post_message(window_, {m.message, m.wparam, m.lparam});
  }
}

}  // namespace platform::ui
