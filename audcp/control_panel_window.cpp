#include "audcp/control_panel_window.h"

#include "audcp/control_panel_strings.h"
#include "common/product_identity.h"

namespace audcp {

using namespace platform::ui;

namespace {
constexpr std::uint32_t id_device_list = 100;
constexpr std::uint32_t id_page_frame = 102;
constexpr int margin = 12;
}  // namespace

ControlPanelWindow::ControlPanelWindow()
    : top_level_window(common::control_panel_title, common::control_panel_title, frame_style::main_window),
      device_list_(control_kind::list_view, id_device_list),
      page_frame_(control_kind::group_box, id_page_frame) {
  device_list_.setBounds(12, 12, 189, 156);
  page_frame_.setBounds(213, 6, 288, 162);
  add_child(device_list_);
  add_child(page_frame_);
  const auto held = page_frame_.getBounds();
  setSize(held.getRight() + margin, held.getBottom() + margin);
  device_list_.add_item(load_resource_text(control_panel_strings(), ids_asio_settings), 0);
}

std::int64_t ControlPanelWindow::handle_message(const message& m) {
  if (m.message == wm_close) {
    juce::MessageManager::getInstance()->stopDispatchLoop();
    return 0;
  }
  return 0;
}

}  // namespace audcp
