/*
 * Starts the control panel. It builds the main window on the stored page or on the ASIO item when
 * asked, and enters it as the machine's single panel. It then shows the window, runs the message
 * loop, and on exit saves the page and the window's corner.
 */
#include "audcp/control_panel_start.h"

#include <cstdio>

#include "audcp/about_frame.h"
#include "audcp/control_panel_window.h"
#include "audcp/panel_settings.h"
#include "audcp/window_framework.h"
#include "platform/ks/ks_guid.h"
#include "platform/ui/table_link.h"
#include "platform/user/device_change.h"

namespace audcp {

int run_control_panel(std::string_view command_line) {
  ControlPanelWindow window(library_enumerator(), starting_page(read_panel_value("page"), asks_for_asio(std::string(command_line))));
  const auto entered = platform::ui::table_link::enter_single(window);
  // With no link, an existing panel window is raised and this start ends with 0; with no existing
  // window either, the table could not be written and the exit code is 1.
  if (entered.link == nullptr) {
    if (entered.existing != 0) {
      platform::user::restore_and_raise(entered.existing);
      return 0;
    }
    std::fprintf(stderr, "ylm9p3audcp: the machine's window table cannot be written\n");
    return 1;
  }
  const auto notices = platform::user::register_device_notification(entered.link->table_handle(), ks::category_audio);
  auto corner = usable_position(stored_position("x", "y"), desktop_area());
  // Without a usable stored corner, the window is centred on the desktop area.
  if (!corner) corner = desktop_area().getCentre() - juce::Point<int>(window.getWidth(), window.getHeight()) / 2;
  window.show_at(*corner);
  if (auto* peer = window.getPeer()) peer->setIcon(picture(panel_picture::icon_large));
  window.refresh_device_list();
  window.device_list().take_focus();
  juce::MessageManager::getInstance()->runDispatchLoop();
  write_panel_value("page", static_cast<std::uint32_t>(window.page_index()));
  store_position("x", "y", window.frame_corner());
  if (notices != 0) platform::user::unregister_device_notification(notices);
  return 0;
}

}  // namespace audcp
