#pragma once
// A test's stand-in for the message box shower: records every box and
// answers a chosen button. Installed for its own life; the previous shower
// comes back on destruction. Safe to ask from any thread.

#include <deque>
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
      if (queued_.empty()) return answer_;
      const platform::user::box_answer next = queued_.front();
      queued_.pop_front();
      return next;
    });
  }
  ~MessageBoxRecorder() { platform::user::install_message_box_shower(std::move(previous_)); }
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  // The next boxes are answered with these, in turn; then the chosen button.
  void answer_in_turn(std::vector<platform::user::box_answer> answers) {
    std::lock_guard lock(mutex_);
    queued_.insert(queued_.end(), answers.begin(), answers.end());
  }

  std::vector<platform::user::message_box> boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
  }

 private:
  platform::user::box_answer answer_;
  platform::user::message_box_shower previous_;
  mutable std::mutex mutex_;
  std::vector<platform::user::message_box> boxes_;
  std::deque<platform::user::box_answer> queued_;
};

}  // namespace yelt::test
