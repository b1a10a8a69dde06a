#pragma once
// The control panel's main window: class name and title are the panel's
// title, so that a second start and the ASIO driver find it in the
// machine's window table. It holds the device list (the ASIO item, then the
// first interface of each device) and the frame the selected page sits in,
// rebuilds the list on 0x541 with wParam 0 and 5 seconds after device
// arrival or removal notices (one rebuild for a burst), and follows the
// list's selection. Main thread; the list rebuild is under the window's lock.

#include <mutex>
#include <vector>

#include "audcp/device_list.h"
#include "platform/ui/control.h"
#include "platform/ui/top_level_window.h"

namespace audcp {

// The panel's private message.
inline constexpr std::uint32_t wm_control_panel = platform::ui::wm_user + 0x141;

class ControlPanelWindow : public platform::ui::top_level_window {
 public:
  ControlPanelWindow(device_enumerator enumerate, int page_index);

  platform::ui::control& device_list() { return device_list_; }
  platform::ui::control& page_frame() { return page_frame_; }
  int page_index() const { return page_index_; }
  const std::vector<device_enum_t>& devices() const { return devices_; }

  void refresh_device_list();
  std::int64_t handle_message(const platform::ui::message& m) override;

 private:
  void switch_page(int index);

  device_enumerator enumerate_;
  std::vector<device_enum_t> devices_;
  platform::ui::control device_list_;
  platform::ui::control page_frame_;
  std::mutex lock_;
  bool refresh_pending_ = false;
  int page_index_;
};

}  // namespace audcp
