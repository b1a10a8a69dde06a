/*
 * Runs the ASIO settings page: a buffer-time slider, its latency label, the lock_sr check box and
 * the button for the advanced window. on_create stops any running watcher, builds and fills the
 * controls, records the page's handle and only then starts the watcher. The watcher's notices post
 * to that handle, and the posted message makes show_buffer_time reread the stored value. Slider
 * moves write through the same channel.
 */
#include "audcp/asio_page.h"

#include <algorithm>
#include <cstdio>

#include "audcp/control_panel_strings.h"
#include "audcp/panel_messages.h"
#include "ruasio/asio_options.h"

namespace audcp {

using namespace platform::ui;

namespace {
// Position 38 stands for 38 * 5 + 10 = 200 tenths, the top of the clamped range.
constexpr int last_position = 38;
// The watcher's news, posted to the page (wParam: the setting's index).
constexpr std::uint32_t wm_setting_changed = wm_user + 0x142;
}  // namespace

int buffer_time_position(std::uint32_t tenths_ms) {
  // Clamped to 10..200, then truncated down to a 5-tenth step. Example: 57 gives (57 - 10) / 5 =
  // 9, which maps back to 55; anything below 10 gives position 0.
  return static_cast<int>((std::clamp<std::uint32_t>(tenths_ms, 10, 200) - 10) / 5);
}

std::uint32_t position_buffer_time(int position) { return static_cast<std::uint32_t>(position) * 5 + 10; }

std::string buffer_time_text(int position) {
  char text[64];
  // One decimal in milliseconds: position 8 is 50 tenths, shown as "5.0" followed by the unit
  // text.
  std::snprintf(text, sizeof text, "%.01f %s    ", position_buffer_time(position) / 10.0,
                load_resource_text(ids_milliseconds).c_str());
  return text;
}

AsioPage::~AsioPage() { destroy(); }

void AsioPage::on_create() {
  auto& page = *window();
  const int right = page.getWidth();
  latency_label_ = ChildControl::create(control_kind::label, page, id_latency_label, load_resource_text(ids_latency),
                                        {12, 14, 132, 18});
  latency_label_->set_right_aligned(true);
  latency_ = ChildControl::create(control_kind::label, page, id_latency, "? samples", {150, 14, 200, 18});
  slider_ = ChildControl::create(control_kind::slider, page, id_slider, "", {10, 32, 260, 35});
  lock_ = ChildControl::create(control_kind::check_box, page, id_lock, load_resource_text(ids_lock_sample_rate),
                               {17, 80, 200, 20});
  advanced_ = ChildControl::create(control_kind::push_button, page, id_advanced, load_resource_text(ids_advanced),
                                   {right - 104, 113, 92, 21});
  // Stopped before the controls exist so that no watcher can post while the page is still being
  // built.
  channel_.stop_watcher();
  slider_->set_range(0, last_position);
  show_buffer_time();
  lock_->set_check(static_cast<int>(read_asio_option("lock_sr")));
  // After the advanced window restores defaults, the check box is reread from the stored lock_sr
  // value.
  advanced_window_.panel().set_after_restore([this] { lock_->set_check(static_cast<int>(read_asio_option("lock_sr"))); });
  watched_window_ = page.handle();
  channel_.start_watcher(this);
}

void AsioPage::on_destroy() {
  channel_.stop_watcher();
  advanced_window_.destroy();
  for (auto* c : {&latency_label_, &latency_, &slider_, &lock_, &advanced_}) c->reset();
}

void AsioPage::on_setting_changed(int index) {
  // Only buffer_size notices pass, and they are posted, so the value is read on the page window's
  // thread and not in the watcher's call.
  if (index == asio_setting_buffer_size) post_message(watched_window_, {wm_setting_changed, static_cast<std::uint64_t>(index), 0});
}

void AsioPage::show_buffer_time() {
  position_ = buffer_time_position(channel_.read(asio_setting_buffer_size));
  slider_->set_position(position_);
  latency_->set_text(buffer_time_text(position_));
}

void AsioPage::slider_moved() {
  const int position = slider_->position();
  // A position equal to the last one shown or written writes nothing.
  if (position == position_) return;
  position_ = position;
  channel_.write(asio_setting_buffer_size, position_buffer_time(position));
}

std::int64_t AsioPage::on_message(const message& m) {
  switch (m.message) {
    case wm_setting_changed:
      show_buffer_time();
      return 0;
    case wm_hscroll:
    case wm_vscroll: {
      const auto code = low_word(m.wparam);
      // Only scroll messages from this slider count. Track and end-scroll notices are ignored, so
      // a drag writes no intermediate positions.
      if (static_cast<hwnd>(m.lparam) == slider_->handle() && code != sb_thumb_track && code != sb_end_scroll)
        slider_moved();
      return 0;
    }
    case wm_command: {
      const auto id = low_word(m.wparam);
      if (high_word(m.wparam) != bn_clicked) return 0;
      if (id == id_lock) {
        // A fresh parameter source writes lock_sr from the box's check state, 0 or 1.
        AsioParamSource().set("lock_sr", static_cast<std::uint32_t>(lock_->check()));
      } else if (id == id_advanced) {
        advanced_window_.open(asio_advanced_title);
      }
      return 0;
    }
    case wm_control_panel:
      // The box is enabled exactly when lParam is nonzero.
      if (m.wparam == cp_asio_presence) lock_->set_enabled(m.lparam != 0);
      return 0;
    default:
      return CustomWindow::on_message(m);
  }
}

}  // namespace audcp
