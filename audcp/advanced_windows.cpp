/*
 * Builds the advanced settings pop-ups. A shared base makes the tool window, places it, links it
 * into the window table and stores its corner when it goes. Each subclass creates its parameter
 * panels and answers the inside size they need. open calls prepare, whose create runs on_create.
 * on_create calls build_panels and sizes the window to the answer. On destruction the base drops
 * the link and stores the position, then each subclass destroys its panels and frames.
 */
#include "audcp/advanced_windows.h"

#include "audcp/control_panel_strings.h"
#include "audcp/panel_settings.h"

namespace audcp {

using namespace platform::ui;

namespace {
constexpr int first_corner = 200;
constexpr int panel_left = 14;
constexpr int panel_top = 16;
constexpr int panel_width = 252;  // half of the first inside width less frames and the gap
constexpr int gap = 12;
}  // namespace

AdvancedWindow::AdvancedWindow(std::string class_name, const char* x_name, const char* y_name)
    : class_name_(std::move(class_name)), x_name_(x_name), y_name_(y_name) {}

AdvancedWindow::~AdvancedWindow() = default;

void AdvancedWindow::prepare(const std::string& title) {
  // on_create sets the real size from build_panels, so here only the starting corner and a first
  // size are fixed.
  create(class_name_, nullptr, title, window_style::tool_popup, {first_corner, first_corner, 2 * panel_width + 40, 200});
}

void AdvancedWindow::open(const std::string& title) {
  // Read before prepare makes the window, so a window that was already open is neither moved nor
  // linked into the table a second time.
  const bool was_open = window() != nullptr;
  prepare(title);
  auto* popup = dynamic_cast<top_level_window*>(window());
  if (popup == nullptr || was_open) return;
  // The stored corner is used only when usable_position accepts it within the desktop area;
  // otherwise the window goes to (200, 200).
  popup->show_at(usable_position(stored_position(x_name_, y_name_), desktop_area())
                      .value_or(juce::Point<int>(first_corner, first_corner)));
  if (link_ == nullptr) link_ = table_link::enter(*popup);
}

void AdvancedWindow::on_create() {
  const auto inside = build_panels();
  window()->setSize(inside.x, inside.y);
}

void AdvancedWindow::on_destroy() {
  link_.reset();  // out of the table before the window goes
  // The corner is stored only for a top-level window that is still on the desktop.
  if (auto* popup = dynamic_cast<top_level_window*>(window()); popup != nullptr && popup->on_desktop())
    store_position(x_name_, y_name_, popup->frame_corner());
}

int AdvancedWindow::frame_panel(ParamPanel& panel, std::unique_ptr<control>& frame, const std::string& title, int x,
                                int height) {
  panel.window()->setTopLeftPosition(x, panel_top);
  panel.resize_to(panel_width, height);
  // The group box reaches 2 pixels past the panel on each side and starts 10 pixels above it to
  // leave room for its title. Example: x 14 and width 252 give a frame from 12 to 268, and 268 is
  // returned.
  frame = ChildControl::create(control_kind::group_box, *window(), 0, title,
                               {x - 2, panel_top - 10, panel_width + 4, height + 12});
  // Sent to the back so the panel, made earlier, draws over the frame rather than under it.
  frame->toBack();
  panel.window()->set_visible(true);
  return x - 2 + panel_width + 4;
}

DeviceAdvancedWindow::DeviceAdvancedWindow(panel_device& device)
    : AdvancedWindow("Advanced Settings", "dev_adv_x", "dev_adv_y"),
      driver_source_(device),
      device_source_(device),
      driver_panel_(driver_source_),
      device_panel_(device_source_) {}

DeviceAdvancedWindow::~DeviceAdvancedWindow() { destroy(); }

juce::Point<int> DeviceAdvancedWindow::build_panels() {
  int height = 0;
  // Each panel is created 1 pixel high and hidden; the height read after create is its own. The
  // tallest panel that has widgets sets the height both frames share.
  for (auto* panel : {&driver_panel_, &device_panel_}) {
    const char* name = panel == &driver_panel_ ? "Driver Settings" : "Device Settings";
    panel->create(name, window(), name, window_style::child, {panel_left, panel_top, panel_width, 1});
    panel->window()->set_visible(false);
    if (panel->widget_count() > 0) height = std::max(height, panel->window()->getHeight());
  }
  int right = panel_left;
  int x = panel_left;
  // A panel without widgets gets no frame and stays hidden, so the device panel moves left into
  // the first place; with both, it starts at 268 + 12 + 2 = 282.
  if (driver_panel_.widget_count() > 0) {
    right = frame_panel(driver_panel_, driver_frame_, load_resource_text(ids_driver_settings), x, height);
    x = right + gap + 2;
  }
  if (device_panel_.widget_count() > 0)
    right = frame_panel(device_panel_, device_frame_, load_resource_text(ids_device_settings), x, height);
  // panel_top + height + 2 is the frames' bottom edge, since a frame starts 10 above the panel and
  // is 12 taller; the gap is added on the right and at the bottom.
  return {right + gap, panel_top + height + 2 + gap};
}

void DeviceAdvancedWindow::on_destroy() {
  AdvancedWindow::on_destroy();
  driver_panel_.destroy();
  device_panel_.destroy();
  driver_frame_.reset();
  device_frame_.reset();
}

AsioAdvancedWindow::AsioAdvancedWindow()
    : AdvancedWindow(asio_advanced_title, "asio_adv_x", "asio_adv_y"), panel_(source_) {}

AsioAdvancedWindow::~AsioAdvancedWindow() { destroy(); }

juce::Point<int> AsioAdvancedWindow::build_panels() {
  // The ASIO window always frames its single panel, whether or not the panel has widgets.
  panel_.create("ASIO Settings", window(), "ASIO Settings", window_style::child, {panel_left, panel_top, panel_width, 1});
  const int height = panel_.window()->getHeight();
  const int right = frame_panel(panel_, frame_, load_resource_text(ids_settings), panel_left, height);
  return {right + gap, panel_top + height + 2 + gap};
}

void AsioAdvancedWindow::on_destroy() {
  AdvancedWindow::on_destroy();
  panel_.destroy();
  frame_.reset();
}

}  // namespace audcp
