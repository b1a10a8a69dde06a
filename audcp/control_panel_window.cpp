/*
 * Runs the main window: a device list, a frame holding the current page, and the about frame
 * below. The list's first item opens the ASIO page and every other item opens a device page. A
 * selection notice from the list calls switch_page, which destroys the old page before making the
 * new one inside the frame. Device arrival and removal arm one delayed rebuild, while a rebuild
 * message from a page rebuilds at once. Closing the window stops JUCE's dispatch loop.
 */
#include "audcp/control_panel_window.h"

#include "audcp/about_frame.h"
#include "audcp/asio_page.h"
#include "audcp/asio_presence.h"
#include "audcp/control_panel_strings.h"
#include "audcp/device_page.h"
#include "common/product_identity.h"
#include "platform/user/device_change.h"

namespace audcp {

using namespace platform::ui;

namespace {
constexpr std::uint32_t id_device_list = 100;
constexpr std::uint32_t id_page_frame = 102;
constexpr std::uint32_t timer_refresh = 1;
constexpr std::uint32_t refresh_delay_ms = 5000;
constexpr int margin = 12;
// Page titles longer than 63 characters are cut before they go into the frame's text.
constexpr std::size_t max_frame_text = 63;
}  // namespace

ControlPanelWindow::ControlPanelWindow(device_enumerator enumerate, int page_index, device_opener open,
                                       std::function<bool()> asio_present)
    : top_level_window(common::control_panel_title, common::control_panel_title, frame_style::main_window),
      enumerate_(std::move(enumerate)),
      open_(std::move(open)),
      asio_present_(asio_present ? std::move(asio_present) : asio_driver_present),
      device_list_(control_kind::list_view, id_device_list),
      page_frame_(control_kind::group_box, id_page_frame),
      page_index_(page_index) {
  device_list_.setBounds(12, 12, 189, 156);
  page_frame_.setBounds(213, 6, 288, 162);
  add_child(device_list_);
  add_child(page_frame_);
  // The about frame sits a margin below the page frame, and its width of right edge minus 12 from
  // x 12 makes its right edge line up with the page frame's.
  about_ = make_about_frame(*this, {12, page_frame_.getBottom() + margin, page_frame_.getRight() - 12, 60});
  const auto held = page_frame_.getBounds().getUnion(about_.frame->getBounds());
  // With the about frame ending at x 501 and y 168 + 12 + 60 = 240, the window becomes 513 by 252.
  setSize(held.getRight() + margin, held.getBottom() + margin);
}

// page_ is declared before the controls and would otherwise outlive them; resetting it here
// destroys the page while its parent's controls still exist.
ControlPanelWindow::~ControlPanelWindow() { page_.reset(); }

void ControlPanelWindow::refresh_device_list() {
  std::lock_guard lock(lock_);
  device_list_.clear_items();
  device_list_.add_item(load_resource_text(control_panel_strings(), ids_asio_settings), 0);
  // Under lock_, index 0 is the ASIO item with data 0 and device i sits at index i + 1 with data
  // 1.
  devices_ = listed_devices(enumerate_);
  for (const auto& device : devices_) device_list_.add_item(display_name(device), 1);
  // Clamped to the last item: with 2 devices, a stored index of 5 becomes 2.
  page_index_ = std::min(page_index_, static_cast<int>(devices_.size()));
  device_list_.set_selection(page_index_);
}

void ControlPanelWindow::switch_page(int index) {
  const auto* chosen = device_list_.item(index);
  if (chosen == nullptr) return;
  page_index_ = index;
  // The old page goes before the new one is made, so at most one page exists at a time.
  page_.reset();
  std::unique_ptr<CustomWindow> page;
  std::string title;
  if (chosen->data == 0) {
    page = std::make_unique<AsioPage>();
    title = chosen->text;
  } else {
    // Device items sit one after the ASIO item, so list index i reads devices_[i - 1].
    const auto& record = devices_[static_cast<std::size_t>(index - 1)];
    page = std::make_unique<DevicePage>(record, open_, handle());
    title = display_name(record);
  }
  const auto frame = page_frame_.getBounds();
  // The page fills the frame less 2 pixels at the sides and bottom and 14 at the top for the
  // frame's title.
  page->create(chosen->data == 0 ? "Asio" : "Device", this, title, window_style::child,
               {frame.getX() + 2, frame.getY() + 14, frame.getWidth() - 4, frame.getHeight() - 16});
  page_ = std::move(page);
  if (title.size() > max_frame_text) title.resize(max_frame_text);
  page_frame_.set_text(title);
  // Each new page is told about ASIO presence as soon as it exists.
  check_asio_presence();
}

void ControlPanelWindow::check_asio_presence() {
  if (page_ == nullptr || page_->window() == nullptr) return;
  // lParam is 0 when the presence test answers true and 1 when it answers false.
  page_->window()->send({wm_control_panel, cp_asio_presence, asio_present_() ? 0 : 1});
}

std::int64_t ControlPanelWindow::handle_message(const message& m) {
  switch (m.message) {
    case wm_notify: {
      const auto& change = *reinterpret_cast<const list_view_change*>(m.lparam);
      // The item must become both selected and focused after having neither bit, so a focus change
      // alone or a repeated notice does not remake the page.
      constexpr auto chosen = lvis_selected | lvis_focused;
      if (change.header.from == device_list_.handle() && change.header.code == lvn_item_changed &&
          (change.new_state & chosen) == chosen && (change.old_state & chosen) == 0)
        switch_page(change.item);
      return 0;
    }
    case platform::user::wm_devicechange:
      if (m.wparam == platform::user::dbt_devicearrival || m.wparam == platform::user::dbt_deviceremovecomplete) {
        platform::user::take_device_interface_notice(m.lparam);  // each is taken once, or its record stays
        // Notices that arrive while the timer runs do not restart it, so the rebuild comes 5
        // seconds after the first notice of a burst.
        if (!refresh_pending_) {
          refresh_pending_ = true;
          set_timer(timer_refresh, refresh_delay_ms);
        }
      }
      return 1;
    case wm_timer:
      if (m.wparam == timer_refresh) {
        // Killed before the rebuild so the timer fires once; clearing the flag lets the next
        // notice arm it again.
        kill_timer(timer_refresh);
        refresh_pending_ = false;
        refresh_device_list();
      }
      return 0;
    case wm_control_panel:
      if (m.wparam == cp_rebuild_list) refresh_device_list();
      else if (m.wparam == cp_asio_presence) check_asio_presence();
      return 0;
    case wm_close:
      // Only the loop ends here; run_control_panel then saves the page and the corner.
      juce::MessageManager::getInstance()->stopDispatchLoop();
      return 0;
    default:
      return 0;
  }
}

}  // namespace audcp
