#pragma once
// The control panel's main window: class name and title are the panel's
// title, so that a second start and the ASIO driver find it in the
// machine's window table. It holds the device list (the ASIO item, then the
// first interface of each device) and the frame the selected page sits in,
// rebuilds the list on 0x541 with wParam 0 and 5 seconds after device
// arrival or removal notices (one rebuild for a burst), and follows the
// list's selection. Main thread; the list rebuild is under the window's lock.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "audcp/about_frame.h"
#include "audcp/device_list.h"
#include "audcp/panel_device.h"
#include "audcp/panel_messages.h"
#include "audcp/window_framework.h"
#include "platform/ui/control.h"
#include "platform/ui/top_level_window.h"

namespace audcp {

class ControlPanelWindow : public platform::ui::top_level_window {
 public:
  ControlPanelWindow(device_enumerator enumerate, int page_index, device_opener open = library_opener(),
                     std::function<bool()> asio_present = nullptr);
  ~ControlPanelWindow() override;

  platform::ui::control& device_list() { return device_list_; }
  platform::ui::control& page_frame() { return page_frame_; }
  const about_frame& about() const { return about_; }
  int page_index() const { return page_index_; }
  const std::vector<device_enum_t>& devices() const { return devices_; }
  // The shown page (an AsioPage or a DevicePage), or none.
  CustomWindow* page() const { return page_.get(); }

  void refresh_device_list();
  std::int64_t handle_message(const platform::ui::message& m) override;

 private:
  void switch_page(int index);
  void check_asio_presence();

  device_enumerator enumerate_;
  device_opener open_;
  std::function<bool()> asio_present_;
  std::unique_ptr<CustomWindow> page_;
  std::vector<device_enum_t> devices_;
  platform::ui::control device_list_;
  platform::ui::control page_frame_;
  about_frame about_;
  std::mutex lock_;
  bool refresh_pending_ = false;
  int page_index_;
};

}  // namespace audcp
