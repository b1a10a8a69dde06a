/*
 * Runs the page of one device. It opens the device through the supplied opener, fills the
 * sample-rate and clock-source lists from the device's support masks, and polls streaming and
 * clock state every 100 ms. Choosing a rate or clock writes it to the device. When the write needs
 * a reset, the page starts one and asks the main window to rebuild its list. The reset button
 * starts a reset directly, and the advanced window is built on the same opened device.
 */
#include "audcp/device_page.h"

#include <cstring>

#include "audcp/advanced_windows.h"
#include "audcp/control_panel_strings.h"
#include "audcp/device_list.h"
#include "audcp/panel_messages.h"
#include "common/sample_rates.h"
#include "platform/ui/wait_cursor.h"

namespace audcp {

using namespace platform::ui;

namespace {
constexpr int combo_height = 21;
constexpr const char* not_present = "Device is no longer present";

// An index with no item, such as -1 for no selection, gives rate 0.
std::uint32_t rate_of_item(const control& list, int index) {
  const auto* item = list.item(index);
  return item == nullptr ? 0 : static_cast<std::uint32_t>(item->data);
}

// Answers -1 when no item holds the data; callers pass that to set_selection as it is.
int index_of_data(const control& list, std::int64_t data) {
  for (int i = 0; i < list.item_count(); ++i)
    if (list.item(i)->data == data) return i;
  return -1;
}
}  // namespace

DevicePage::DevicePage(const device_enum_t& record, const device_opener& open, hwnd main_window)
    : device_(open(record, this)),
      advanced_window_(std::make_unique<DeviceAdvancedWindow>(*device_)),
      display_name_(display_name(record)),
      main_window_(main_window) {}

DevicePage::~DevicePage() {
  // destroy runs first so on_destroy can still reach the controls and the advanced window; the
  // advanced window, built on *device_, is then released before the device.
  destroy();
  advanced_window_.reset();
  device_.reset();  // closing waits for a reset report in progress, which only posts
}

void DevicePage::on_create() {
  auto& page = *window();
  const auto label = [&](std::uint32_t id, const std::string& text, juce::Rectangle<int> r, bool right) {
    auto made = ChildControl::create(control_kind::label, page, id, text, r);
    made->set_right_aligned(right);
    return made;
  };
  rate_label_ = label(id_rate_label, load_resource_text(ids_sample_rate), {2, 20, 92, 18}, true);
  rate_list_ = ChildControl::create(control_kind::drop_down_list, page, id_rate_list, "", {100, 16, 90, combo_height});
  clock_label_ = label(id_clock_label, load_resource_text(ids_sync_source), {2, 50, 92, 18}, true);
  clock_list_ = ChildControl::create(control_kind::drop_down_list, page, id_clock_list, "", {100, 46, 90, combo_height});
  // Starting at x -9, the right-aligned streaming label ends at x 83, just left of the status text
  // at 89.
  streaming_label_ = label(id_streaming_label, "Streaming:", {-9, 80, 92, 18}, true);
  status_ = label(id_status, "", {89, 80, 176, 18}, false);
  rate_note_ = label(id_rate_note, "", {197, 20, 160, 24}, false);
  lock_state_ = label(id_lock_state, "", {197, 50, 160, 24}, false);
  reset_ = ChildControl::create(control_kind::push_button, page, id_reset, load_resource_text(ids_reset_apply),
                                {12, 113, 90, 21});
  advanced_ = ChildControl::create(control_kind::push_button, page, id_advanced, load_resource_text(ids_advanced),
                                   {114, 113, 90, 21});
  fill_lists();
  // Every 100 ms the timer drives update_status.
  page.set_timer(timer_status, 100);
}

void DevicePage::on_destroy() {
  window()->kill_timer(timer_status);
  if (advanced_window_) advanced_window_->destroy();
  for (auto* c : {&rate_label_, &rate_list_, &clock_label_, &clock_list_, &streaming_label_, &status_, &rate_note_,
                  &lock_state_, &reset_, &advanced_})
    c->reset();
}

void DevicePage::fill_lists() {
  rate_list_->clear_items();
  const auto rates = static_cast<std::uint32_t>(device_->get_samplerate_support());
  // Each set bit of the mask becomes one item, lowest bit first, and the loop ends when the bit
  // shifts out past bit 31; a bit with no rate record is listed as "Unknown" with data 0.
  for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
    if ((rates & bit) == 0) continue;
    const auto* row = common::find_rate_record(bit);
    rate_list_->add_item(row != nullptr ? row->label : "Unknown", row != nullptr ? row->rate : 0);
  }
  select_current_rate();
  window()->send({wm_control_panel, cp_asio_presence, 0});  // the presence check that follows enables it

  clock_list_->clear_items();
  no_clock_ = false;
  const auto sources = static_cast<std::uint32_t>(device_->get_clocksource_support());
  if (sources != 0) {
    for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
      if ((sources & bit) == 0) continue;
      char name[64] = {};
      const bool named = device_->describe_clocksource(static_cast<int>(bit), name) == 0;
      clock_list_->add_item(named ? std::string(name, strnlen(name, sizeof name)) : "???", bit);
    }
    // A single source leaves the list disabled.
    clock_list_->set_enabled(clock_list_->item_count() > 1);
  } else {
    // With no sources, one "(undefined)" item with data 0 is shown, and no_clock_ keeps the status
    // from reading clock state.
    clock_list_->add_item(load_resource_text(ids_undefined_clock), 0);
    no_clock_ = true;
    clock_list_->set_enabled(false);
  }
  const int source = device_->get_clocksource(nullptr);
  // A nonzero current source is written back to the device before it is selected in the list.
  if (source != 0) device_->set_clocksource(source);
  clock_list_->set_selection(index_of_data(*clock_list_, source));
  clock_index_ = clock_list_->selection();

  streaming_status_t status{};
  // The counts stored here are the ones later status texts are built with.
  if (device_->get_streaming_status(&status) == 0) remember_counts(status, counts_);
}

void DevicePage::select_current_rate() {
  const int bit = device_->get_samplerate();
  // A bit of zero or below means no rate, so the selection is cleared to -1 and rate_index_
  // follows it.
  const auto rate = bit > 0 ? common::bit_to_rate(static_cast<std::uint32_t>(bit)) : 0;
  rate_list_->set_selection(rate == 0 ? -1 : index_of_data(*rate_list_, rate));
  rate_index_ = rate_list_->selection();
}

void DevicePage::select_current_clock() {
  clock_list_->set_selection(index_of_data(*clock_list_, device_->get_clocksource(nullptr)));
  clock_index_ = clock_list_->selection();
}

void DevicePage::update_status() {
  streaming_status_t status{};
  std::string text;
  // A failed status read shows the device as no longer present.
  if (device_->get_streaming_status(&status) != 0) {
    text = not_present;
  } else {
    text = streaming_text(status, counts_);
  }
  if (no_clock_) {
    rate_note_->set_text("");
  } else {
    clock_status_t clock{};
    // Once the clock read answers 0 or reports an invalid state, no_clock_ is set and this page
    // stops reading clock state.
    if (device_->get_clocksource(&clock) == 0 || clock.valid == 0) {
      no_clock_ = true;
      rate_note_->set_text("");
    } else {
      // The clock is described against the rate selected in the list, or 0 when none is selected.
      const auto texts = describe_clock(clock, rate_of_item(*rate_list_, rate_list_->selection()));
      lock_state_->set_text(texts.lock);
      rate_note_->set_text(texts.rate_note);
      text += texts.status_extra;
    }
  }
  status_->set_text(text);
}

void DevicePage::rate_chosen() {
  const int index = rate_list_->selection();
  // Re-choosing the recorded index, or having no selection, does nothing; rate_index_ is set
  // before the write so that a reselect after failure can replace it.
  if (index == rate_index_ || index < 0) return;
  rate_index_ = index;
  const auto bit = common::rate_to_bit(rate_of_item(*rate_list_, index));
  // When the write neither takes effect nor starts a reset, the list goes back to the device's
  // current rate.
  if (!takes_effect(device_->set_samplerate(static_cast<int>(bit)))) select_current_rate();
}

void DevicePage::clock_chosen() {
  const int index = clock_list_->selection();
  if (index == clock_index_ || index < 0) return;
  clock_index_ = index;
  // A clock item's data is its source bit, which is what set_clocksource takes.
  if (!takes_effect(device_->set_clocksource(static_cast<int>(clock_list_->item(index)->data))))
    select_current_clock();
}

// A stored setting takes effect through the staged reset, after which the
// main window makes the page again; any other failure leaves the old
// setting in effect.
bool DevicePage::takes_effect(int answer) {
  if (answer == 0) return true;
  if (answer != ruapi_error_reset_needed) return false;
  window()->repaint();
  // A reset that cannot start counts as no effect, so the caller puts the old selection back.
  if (device_->initiate_reset() != 0) return false;
  post_message(main_window_, {wm_control_panel, cp_rebuild_list, 0});
  return true;
}

void DevicePage::open_advanced() {
  // The title is the "Advanced Settings" text, " - " and the device's display name.
  const auto title = load_resource_text(ids_advanced_settings) + " - " + display_name_;
  advanced_window_->open(title);
}

// Posts the rebuild so it runs later on the main window's own message and not inside the device's
// report.
void DevicePage::on_device_reset() { post_message(main_window_, {wm_control_panel, cp_rebuild_list, 0}); }

std::int64_t DevicePage::on_message(const message& m) {
  switch (m.message) {
    case wm_timer:
      if (m.wparam == timer_status) update_status();
      return 0;
    case wm_command: {
      const auto id = low_word(m.wparam);
      const auto code = high_word(m.wparam);
      if (id == id_rate_list && code == cbn_selchange) rate_chosen();
      else if (id == id_clock_list && code == cbn_selchange) clock_chosen();
      else if (id == id_reset && code == bn_clicked) {
        // The wait cursor lasts to the end of this branch, covering the repaint and the start of
        // the reset.
        scoped_wait_cursor wait;
        window()->repaint();
        device_->initiate_reset();
      } else if (id == id_advanced && code == bn_clicked) {
        open_advanced();
      }
      return 0;
    }
    case wm_control_panel:
      // The rate list is enabled exactly when lParam is nonzero.
      if (m.wparam == cp_asio_presence) rate_list_->set_enabled(m.lparam != 0);
      return 0;
    default:
      return CustomWindow::on_message(m);
  }
}

}  // namespace audcp
