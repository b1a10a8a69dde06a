// The device page against a fake device inside the main window: the lists
// from the masks, the status text, the rate and clock commands with their
// resets, and the answers that leave a setting out of effect.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "audcp/control_panel_window.h"
#include "audcp/device_page.h"
#include "platform/ui/wait_cursor.h"
#include "tests/audcp/fake_panel_device.h"
#include "tests/audcp/list_texts.h"
#include "tests/support/clock_fixture.h"
#include "tests/support/juce_environment.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace audcp;
using audcp::test::FakeDevice;
using audcp::test::texts;
using platform::ui::control;
using platform::ui::dispatch_pending;

// Builds a fresh main window over one FakeDevice on each open(), so a row can change the device
// fields and reopen. The device outlives every window and page made from it.
struct PanelOnDevice {
  FakeDevice device;
  int enumerations = 0;
  bool asio_present = false;
  DeviceNotificationHandler* handler = nullptr;
  std::unique_ptr<ControlPanelWindow> window;

  // The enumerator always reports one device named "M9v" and counts its calls in enumerations,
  // which the tests read as the number of list rebuilds.
  void open() {
    window = std::make_unique<ControlPanelWindow>(
        [this](device_enum_t* items, int* count) {
          ++enumerations;
          // Zeroed first so the fields other than the name read as zero.
          items[0] = {};
          std::strcpy(items[0].display_name, "M9v");
          *count = 1;
          return 0;
        },
        1, audcp::test::opener_of(device, &handler), [this] { return asio_present; });
    // Start page 1 is the device item, so this builds the DevicePage. The ASIO predicate reads
    // asio_present at each call, so flipping it takes effect at the next query.
    window->refresh_device_list();
  }
  // The current page is taken to be the DevicePage opened for item 1.
  DevicePage& page() { return *dynamic_cast<DevicePage*>(window->page()); }
};

class DevicePageTest : public yelt::test::MachineTest {
 protected:
  PanelOnDevice panel;
};

TEST_F(DevicePageTest, TheRateListHoldsTheMaskAndSelectsTheCurrentRate) {
  struct row {
    int mask, current;
    std::vector<std::string> labels;
    int selected;
  };
  // Each rate bit maps to a fixed rate: 0x2 to 44100 Hz, 0x4 to 48000 Hz. With 0x3FF all ten
  // labels appear, and current 0x20 selects index 5, 96000 Hz. The bit 0x400, beyond the ten,
  // reads "Unknown", and a current bit outside the mask leaves no selection.
  const std::vector<row> rows{
      {0x6, 0x4, {"44100 Hz", "48000 Hz"}, 1},
      {0x3FF, 0x20, {"32000 Hz", "44100 Hz", "48000 Hz", "64000 Hz", "88200 Hz", "96000 Hz", "176400 Hz", "192000 Hz",
                     "352800 Hz", "384000 Hz"}, 5},
      {0x402, 0x2, {"44100 Hz", "Unknown"}, 0},
      {0x6, 0x1, {"44100 Hz", "48000 Hz"}, -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mask);
    panel.device.rate_mask = r.mask;
    panel.device.rate_bit = r.current;
    panel.open();
    EXPECT_EQ(texts(panel.page().rate_list()), r.labels);
    EXPECT_EQ(panel.page().rate_list().selection(), r.selected);
    // Item data holds the rate in hertz: 32000 for the first bit of 0x3FF, 44100 in the other
    // rows.
    EXPECT_EQ(panel.page().rate_list().item(0)->data, r.mask == 0x3FF ? 32000 : 44100);
    EXPECT_TRUE(panel.page().rate_list().enabled()) << "no ASIO host holds the driver";
  }
}

TEST_F(DevicePageTest, TheRateListIsDisabledWhileAnAsioHostHoldsTheDriver) {
  panel.asio_present = true;
  panel.open();
  EXPECT_FALSE(panel.page().rate_list().enabled());
  panel.asio_present = false;
  // cp_asio_presence makes the page ask the predicate again and enable or disable the rate list by
  // its answer.
  panel.window->send({wm_control_panel, cp_asio_presence, 0});
  EXPECT_TRUE(panel.page().rate_list().enabled());
  panel.asio_present = true;
  panel.window->send({wm_control_panel, cp_asio_presence, 0});
  EXPECT_FALSE(panel.page().rate_list().enabled());
}

TEST_F(DevicePageTest, TheClockListFollowsTheSourcesAndTheReadSourceIsWrittenBack) {
  struct row {
    int mask, source;
    std::vector<std::string> names;
    bool enabled;
    int selected;
    std::vector<int> written;
  };
  const std::vector<row> rows{
      {0x1, 1, {"Clock 1"}, false, 0, {1}},
      {0x3, 2, {"Clock 1", "Clock 2"}, true, 1, {2}},
      {0x5, 1, {"Clock 1", "???"}, true, 0, {1}},
      {0x0, 0, {"(undefined)"}, false, 0, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mask);
    panel.device.clock_mask = r.mask;
    panel.device.clock_source = r.source;
    panel.device.clocks_set.clear();
    panel.open();
    EXPECT_EQ(texts(panel.page().clock_list()), r.names);
    EXPECT_EQ(panel.page().clock_list().enabled(), r.enabled);
    EXPECT_EQ(panel.page().clock_list().selection(), r.selected);
    EXPECT_EQ(panel.device.clocks_set, r.written);
  }
}

TEST_F(DevicePageTest, StreamingTextFromTheEntries) {
  const auto entry = [](std::uint32_t valid, std::uint32_t error, std::uint32_t direction, std::uint32_t count) {
    common::streaming_status_entry e{};
    e.valid = valid;
    e.error = error;
    e.direction = direction;
    e.transfer_count = count;
    return e;
  };
  struct row {
    std::vector<std::pair<std::size_t, common::streaming_status_entry>> entries;
    std::string text;
  };
  const std::vector<row> rows{
      {{}, "Device is not streaming"},
      {{{0, entry(1, 0, 1, 5)}, {1, entry(1, 0, 2, 7)}}, "Playback: OK   Recording: OK"},
      {{{0, entry(1, 0, 1, 0)}, {1, entry(0, 0, 2, 7)}}, "Playback: ERR   Recording: OK"},
      {{{0, entry(1, 3, 1, 5)}, {2, entry(0, 0, 1, 9)}}, "   Playback: OK"},
      {{{0, entry(1, 3, 1, 5)}, {4, entry(1, 0, 0, 1)}}, "   Recording: OK"},
  };
  for (const auto& r : rows) {
    streaming_status_t status{};
    for (const auto& [index, e] : r.entries) status.entries[index] = e;
    transfer_counts seen{};
    // streaming_text fills seen with each entry's transfer count. An entry whose count has not
    // moved past seen reads ERR, so the third row's zero count, equal to the zeroed seen, shows
    // Playback: ERR.
    EXPECT_EQ(streaming_text(status, seen), r.text);
    for (const auto& [index, e] : r.entries) EXPECT_EQ(seen[index], e.transfer_count);
  }
}

TEST_F(DevicePageTest, AnEntryWhoseCountStopsShowsErrAtTheNextTick) {
  yelt::test::ScopedVirtualClock clock;
  // Transfer counts start at 10 and 20. Each tick advances the clock by 100 ms, runs the page's
  // poll, and returns the status text for the new counts.
  panel.device.streaming.entries[0] = {1, 0, 0, 1, 0, 10, {}};
  panel.device.streaming.entries[1] = {1, 0, 1, 2, 0, 20, {}};
  panel.open();
  const auto tick = [&](std::uint32_t playback, std::uint32_t recording) {
    panel.device.streaming.entries[0].transfer_count = playback;
    panel.device.streaming.entries[1].transfer_count = recording;
    clock.advance_ms(100);
    dispatch_pending();
    return panel.page().status().text();
  };
  EXPECT_EQ(tick(11, 21), "Playback: OK   Recording: OK");
  // Playback stays at 11, no progress since the last poll, so it reads ERR while recording moves
  // on to 22.
  EXPECT_EQ(tick(11, 22), "Playback: ERR   Recording: OK");
  EXPECT_EQ(tick(11, 22), "Playback: ERR   Recording: ERR");
  // Both counts move again and both return to OK.
  EXPECT_EQ(tick(12, 23), "Playback: OK   Recording: OK");
}

TEST_F(DevicePageTest, TheClockStatusShowsTheLockAndTheMeasuredRate) {
  yelt::test::ScopedVirtualClock clock;
  // The rate in effect is 0x2, 44100 Hz.
  panel.device.rate_bit = 0x2;
  panel.device.clock = {1, 44100, 44100, 48000, 1, 0};
  panel.open();
  clock.advance_ms(100);
  dispatch_pending();
  EXPECT_EQ(panel.page().lock_state().text(), "[Locked]");
  // A measured rate equal to the nominal one leaves the note empty; 44102 differs and is shown
  // below.
  EXPECT_EQ(panel.page().rate_note().text(), "");
  panel.device.clock.measured_rate = 44102;
  clock.advance_ms(100);
  dispatch_pending();
  EXPECT_EQ(panel.page().rate_note().text(), "@ 44102Hz");
  panel.device.clock.locked = 0;
  clock.advance_ms(100);
  dispatch_pending();
  EXPECT_EQ(panel.page().lock_state().text(), "[NOT LOCKED!]");
  // Losing the lock adds a second status line with the nominal rates.
  EXPECT_EQ(panel.page().status().text(), "Device is not streaming\nNominal: 44100 / 48000");
  panel.device.clock.valid = 0;  // the package's driver: the labels stay as they are
  clock.advance_ms(100);
  dispatch_pending();
  EXPECT_EQ(panel.page().rate_note().text(), "");
  EXPECT_EQ(panel.page().status().text(), "Device is not streaming");
}

TEST_F(DevicePageTest, ADeviceThatCannotBeOpenedIsNoLongerPresent) {
  yelt::test::ScopedVirtualClock clock;
  // With open false the fake's support masks read 0 and its status calls answer not open. The rate
  // list is therefore empty, the clock list shows "(undefined)" and the status reports the device
  // gone.
  panel.device.open = false;
  panel.open();
  clock.advance_ms(100);
  dispatch_pending();
  EXPECT_EQ(panel.page().status().text(), "Device is no longer present");
  EXPECT_EQ(panel.page().rate_list().item_count(), 0);
  EXPECT_EQ(texts(panel.page().clock_list()), std::vector<std::string>{"(undefined)"});
}

TEST_F(DevicePageTest, AStoredRateRunsTheResetAndTheRebuiltPageShowsIt) {
  panel.device.rate_bit = 0x2;
  panel.open();
  // The fake changes rate_bit only on answer 0, so below the rate is moved by hand, as the reset
  // would move it.
  panel.device.set_rate_answer = ruapi_error_reset_needed;
  // Choosing item 1 sends bit 0x4 and, on ruapi_error_reset_needed, runs one reset.
  panel.page().rate_list().user_choose(1);
  EXPECT_EQ(panel.device.rates_set, std::vector<int>{0x4});
  EXPECT_EQ(panel.device.resets, 1);
  panel.device.rate_bit = 0x4;  // in effect after the reset
  EXPECT_EQ(panel.enumerations, 1);
  // The rebuild is posted rather than done within the choice, so the enumeration count rises only
  // once pending messages are dispatched.
  dispatch_pending();
  EXPECT_EQ(panel.enumerations, 2) << "0x541 (0) rebuilt the list";
  EXPECT_EQ(panel.page().rate_list().selection(), 1);
}

TEST_F(DevicePageTest, ARefusedRateOrAFailedResetSelectsTheRateInEffect) {
  struct row {
    int set_answer, reset_answer, resets;
  };
  // Two refused answers run no reset, and ruapi_error_reset_needed followed by a failed reset runs
  // one. In each case the selection returns to 44100 Hz and no rebuild is posted.
  for (const auto& r : {row{31, 0, 0}, row{87, 0, 0}, row{ruapi_error_reset_needed, 167, 1}}) {
    SCOPED_TRACE(r.set_answer);
    // Resets the fake between rows, answers and recorded requests included.
    panel.device = {};
    panel.device.rate_bit = 0x2;
    panel.open();
    panel.device.set_rate_answer = r.set_answer;
    panel.device.reset_answer = r.reset_answer;
    panel.page().rate_list().user_choose(1);
    EXPECT_EQ(panel.device.resets, r.resets);
    EXPECT_EQ(panel.page().rate_list().selection(), 0) << "44100 Hz is still in effect";
    dispatch_pending();
    EXPECT_EQ(panel.enumerations, 1) << "no rebuild";
    panel.enumerations = 0;
  }
}

TEST_F(DevicePageTest, ARefusedClockSourceSelectsTheSourceInEffect) {
  panel.device.clock_mask = 0x3;
  panel.open();
  panel.device.set_clock_answer = 31;
  // Source 2 is sent but refused, so the fake keeps source 1 and the list goes back to item 0
  // without a reset.
  panel.page().clock_list().user_choose(1);
  EXPECT_EQ(panel.device.clocks_set.back(), 2);
  EXPECT_EQ(panel.page().clock_list().selection(), 0);
  EXPECT_EQ(panel.device.resets, 0);
}

TEST_F(DevicePageTest, TheSelectedRateChosenAgainSendsNothing) {
  panel.open();
  // Choosing the items already selected sends no rate and no further clock source.
  panel.page().rate_list().user_choose(0);
  panel.page().clock_list().user_choose(0);
  EXPECT_TRUE(panel.device.rates_set.empty());
  EXPECT_EQ(panel.device.clocks_set.size(), 1u) << "only the write-back at build";
}

TEST_F(DevicePageTest, ResetApplyRunsTheResetAndAResetByOthersOnlyPostsARebuild) {
  panel.open();
  // The reset runs within the click, and the wait cursor is gone again once the click returns.
  panel.page().reset_button().user_click();
  EXPECT_EQ(panel.device.resets, 1);
  EXPECT_FALSE(platform::ui::wait_cursor_shown());
  ASSERT_NE(panel.handler, nullptr);
  const int calls = panel.device.calls;
  // on_device_reset runs off the main thread and only posts the rebuild, which happens when the
  // main thread dispatches. Device calls are counted through the DeviceView.
  std::thread watcher([&] { panel.handler->on_device_reset(); });
  watcher.join();
  EXPECT_EQ(panel.device.calls, calls) << "the watcher thread touches nothing";
  EXPECT_EQ(panel.enumerations, 1);
  dispatch_pending();
  EXPECT_EQ(panel.enumerations, 2);
}

}  // namespace
