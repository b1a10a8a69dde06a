#pragma once
// A parent window for the layer's suites that keeps every message it is
// sent, with a list notification's record copied while it lives.

#include <vector>

#include "platform/ui/window.h"

namespace yelt::test {

struct recorded_message {
  platform::ui::message m;
  platform::ui::list_view_change change;  // for wm_notify
};

class MessageRecorder : public platform::ui::window {
 public:
  MessageRecorder() : window("Recorder", "recorder") { setBounds(0, 0, 400, 300); }

  std::int64_t handle_message(const platform::ui::message& m) override {
    recorded_message r{m, {}};
    if (m.message == platform::ui::wm_notify)
      r.change = *reinterpret_cast<const platform::ui::list_view_change*>(m.lparam);
    messages.push_back(r);
    return 0;
  }

  std::vector<recorded_message> take() { return std::exchange(messages, {}); }

  std::vector<recorded_message> messages;
};

}  // namespace yelt::test
