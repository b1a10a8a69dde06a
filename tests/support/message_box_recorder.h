#pragma once
// A test's stand-in for the message box shower: records every box and
// answers a chosen button. Installed for its own life; the previous shower
// comes back on destruction. Safe to ask from any thread.

#include <mutex>
#include <vector>

#include "platform/user/message_box.h"

namespace yelt::test {

class MessageBoxRecorder {
 public:
  explicit MessageBoxRecorder(platform::user::box_answer answer = platform::user::box_answer::ok)
      : answer_(answer) {
    previous_ = platform::user::install_message_box_shower([this](const platform::user::message_box& box) {
      std::lock_guard lock(mutex_);
      boxes_.push_back(box);
      return answer_;
    });
  }
  ~MessageBoxRecorder() { platform::user::install_message_box_shower(std::move(previous_)); }
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  std::vector<platform::user::message_box> boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
  }

 private:
  platform::user::box_answer answer_;
  platform::user::message_box_shower previous_;
  mutable std::mutex mutex_;
  std::vector<platform::user::message_box> boxes_;
};

}  // namespace yelt::test
