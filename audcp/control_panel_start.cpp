#include "audcp/control_panel_start.h"

#include <cstdio>

#include "audcp/control_panel_window.h"
#include "platform/ui/table_link.h"

namespace audcp {

int run_control_panel(std::string_view) {
  ControlPanelWindow window;
  const auto entered = platform::ui::table_link::enter_single(window);
  if (entered.link == nullptr) {
    if (entered.existing != 0) {
      platform::user::restore_and_raise(entered.existing);
      return 0;
    }
    std::fprintf(stderr, "ylm9p3audcp: the machine's window table cannot be written\n");
    return 1;
  }
  window.centreWithSize(window.getWidth(), window.getHeight());
  window.show();
  window.device_list().take_focus();
  juce::MessageManager::getInstance()->runDispatchLoop();
  return 0;
}

}  // namespace audcp
