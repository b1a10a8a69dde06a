#pragma once
// The advanced settings pop-ups: the device page's window with a driver
// panel and a device panel side by side (a panel without widgets stays
// hidden and takes no room), and the ASIO page's window with the tuning
// options. Each is placed at its stored position when that lies on the
// desktop and stores its position when it goes. Opening one that is open
// brings it to the front. An opened window is entered in the machine's
// window table while it lasts, as the panel's main window is, so other
// programs find it and read its controls. Main thread.

#include <memory>
#include <string>

#include "audcp/param_panel.h"
#include "platform/ui/table_link.h"

namespace audcp {

class AdvancedWindow : public CustomWindow {
 public:
  ~AdvancedWindow() override;
  // Makes the window unless it exists, then shows it.
  void open(const std::string& title);
  // Makes the window without showing it.
  void prepare(const std::string& title);

 protected:
  AdvancedWindow(std::string class_name, const char* x_name, const char* y_name);
  // The panels and their frames; answers the inside's size.
  virtual juce::Point<int> build_panels() = 0;
  void on_create() override;
  void on_destroy() override;
  // Frames and shows a panel at x; answers the frame's right edge.
  int frame_panel(ParamPanel& panel, std::unique_ptr<platform::ui::control>& frame, const std::string& title, int x,
                  int height);

 private:
  std::string class_name_;
  const char* x_name_;
  const char* y_name_;
  std::unique_ptr<platform::ui::table_link> link_;
};

class DeviceAdvancedWindow final : public AdvancedWindow {
 public:
  explicit DeviceAdvancedWindow(panel_device& device);
  ~DeviceAdvancedWindow() override;

  ParamPanel& driver_panel() { return driver_panel_; }
  ParamPanel& device_panel() { return device_panel_; }

 protected:
  juce::Point<int> build_panels() override;
  void on_destroy() override;

 private:
  DriverParamSource driver_source_;
  DeviceParamSource device_source_;
  ParamPanel driver_panel_;
  ParamPanel device_panel_;
  std::unique_ptr<platform::ui::control> driver_frame_, device_frame_;
};

class AsioAdvancedWindow final : public AdvancedWindow {
 public:
  AsioAdvancedWindow();
  ~AsioAdvancedWindow() override;

  ParamPanel& panel() { return panel_; }

 protected:
  juce::Point<int> build_panels() override;
  void on_destroy() override;

 private:
  AsioParamSource source_;
  ParamPanel panel_;
  std::unique_ptr<platform::ui::control> frame_;
};

inline constexpr const char* asio_advanced_title = "ASIO Advanced Settings";

}  // namespace audcp
