#pragma once
// The page of one interface: its sample rate and clock source as drop-down
// lists, the streaming and clock status read every 100 ms, "Reset/Apply"
// and "Advanced...". It owns its opened device for its whole life and is
// the device's reset handler: a reset by another process only posts 0x541
// (rebuild) to the main window, which makes the page again.
//
// A rate or source the device refuses, or one whose reset fails, is not in
// effect: the page then reads the current one back and selects it. Main
// thread, except on_device_reset (the library's watcher thread).

#include <memory>
#include <string>

#include "audcp/device_status_text.h"
#include "audcp/panel_device.h"
#include "audcp/window_framework.h"

namespace audcp {

class DeviceAdvancedWindow;

class DevicePage final : public CustomWindow, public DeviceNotificationHandler {
 public:
  enum : std::uint32_t {
    id_rate_list = 101,
    id_clock_list = 102,
    id_advanced = 103,
    id_reset = 104,
    timer_status = 106,
    id_rate_label = 107,
    id_clock_label = 108,
    id_streaming_label = 109,
    id_status = 110,
    id_rate_note = 111,
    id_lock_state = 112,
  };

  // main_window: where 0x541 goes.
  DevicePage(const device_enum_t& record, const device_opener& open, platform::ui::hwnd main_window);
  ~DevicePage() override;

  std::int64_t on_message(const platform::ui::message& m) override;
  void on_device_reset() override;

  platform::ui::control& rate_list() { return *rate_list_; }
  platform::ui::control& clock_list() { return *clock_list_; }
  platform::ui::control& status() { return *status_; }
  platform::ui::control& rate_note() { return *rate_note_; }
  platform::ui::control& lock_state() { return *lock_state_; }
  platform::ui::control& reset_button() { return *reset_; }
  platform::ui::control& advanced_button() { return *advanced_; }
  DeviceAdvancedWindow& advanced_window() { return *advanced_window_; }

 protected:
  void on_create() override;
  void on_destroy() override;

 private:
  void fill_lists();
  void select_current_rate();
  void select_current_clock();
  void update_status();
  void rate_chosen();
  void clock_chosen();
  bool takes_effect(int answer);
  void open_advanced();

  std::unique_ptr<panel_device> device_;
  std::unique_ptr<DeviceAdvancedWindow> advanced_window_;
  std::string display_name_;
  platform::ui::hwnd main_window_;
  std::unique_ptr<platform::ui::control> rate_label_, rate_list_, clock_label_, clock_list_, streaming_label_, status_,
      rate_note_, lock_state_, reset_, advanced_;
  int rate_index_ = -1;
  int clock_index_ = -1;
  bool no_clock_ = false;
  transfer_counts counts_{};
};

}  // namespace audcp
