#pragma once
// The page of the "ASIO Settings" item: the ASIO buffer time on a slider
// (position p stands for p * 5 + 10 tenths of a millisecond, 1.0 to 20.0
// ms), the "lock_sr" option and "Advanced...". The slider writes
// "buffer_size" through the page's own settings channel once the thumb is
// released at a new position; the channel's watcher follows every writer,
// this page's and other processes'. The watcher's calls only post to the
// page's window, which reads the value on the main thread, so stopping the
// watcher from the main thread never waits on the main thread.

#include <memory>

#include "audcp/advanced_windows.h"
#include "audcp/window_framework.h"
#include "ruasio/asio_settings_channel.h"

namespace audcp {

// The slider position of a stored buffer time (limited to 10..200) and back.
int buffer_time_position(std::uint32_t tenths_ms);
std::uint32_t position_buffer_time(int position);
// The latency label of a position: "5.0 ms    ".
std::string buffer_time_text(int position);

class AsioPage final : public CustomWindow, public AsioSettingsListener {
 public:
  enum : std::uint32_t { id_slider = 101, id_lock = 102, id_advanced = 103, id_latency_label = 104, id_latency = 105 };

  AsioPage() = default;
  ~AsioPage() override;

  std::int64_t on_message(const platform::ui::message& m) override;
  void on_setting_changed(int index) override;

  platform::ui::control& slider() { return *slider_; }
  platform::ui::control& latency() { return *latency_; }
  platform::ui::control& lock_box() { return *lock_; }
  platform::ui::control& advanced_button() { return *advanced_; }
  AsioAdvancedWindow& advanced_window() { return advanced_window_; }

 protected:
  void on_create() override;
  void on_destroy() override;

 private:
  void show_buffer_time();
  void slider_moved();

  AsioSettingsChannel channel_;
  AsioAdvancedWindow advanced_window_;
  int position_ = 0;
  platform::ui::hwnd watched_window_ = 0;  // set before the watcher starts
  std::unique_ptr<platform::ui::control> latency_label_, latency_, slider_, lock_, advanced_;
};

}  // namespace audcp
