#pragma once
// The control panel's main window: class name and title are the panel's
// title, so that a second start and the ASIO driver find it in the
// machine's window table. It holds the device list and the frame the
// selected page sits in. Main thread.

#include "platform/ui/control.h"
#include "platform/ui/top_level_window.h"

namespace audcp {

class ControlPanelWindow : public platform::ui::top_level_window {
 public:
  ControlPanelWindow();

  platform::ui::control& device_list() { return device_list_; }
  platform::ui::control& page_frame() { return page_frame_; }

  std::int64_t handle_message(const platform::ui::message& m) override;

 private:
  platform::ui::control device_list_;
  platform::ui::control page_frame_;
};

}  // namespace audcp
