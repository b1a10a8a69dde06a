// The ASIO page on the machine's settings channel: the slider's mapping,
// writes only at a released new position, other writers moving the slider,
// the lock option and its presence enabling, and a page destroyed while
// another writer keeps the watcher busy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "audcp/asio_page.h"
#include "audcp/control_panel_window.h"
#include "audcp/param_source.h"
#include "common/product_identity.h"
#include "platform/registry/registry.h"
#include "ruasio/asio_options.h"
#include "tests/support/juce_environment.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace audcp;
using platform::ui::dispatch_pending;

class AsioPageTest : public yelt::test::MachineTest {
 protected:
  // The ASIO driver's key, as its registration makes it.
  void SetUp() override { AsioParamSource().set("vista_optimization", 1); }
  // Each window lists zero devices, and its presence callback reads asio_present live, so a test
  // can change presence after the window exists.
  void open() {
    window = std::make_unique<ControlPanelWindow>([](device_enum_t*, int* count) { *count = 0; return 0; }, 0, nullptr,
                                                  [this] { return asio_present; });
    window->refresh_device_list();
  }
  AsioPage& page() { return *dynamic_cast<AsioPage*>(window->page()); }

  // The page hears its channel's events on the watcher thread and reads
  // them on this one: delivered until the slider shows the position, which
  // on a loaded machine may take seconds.
  bool slider_reaches(int position) {
    // The deadline is checked only after a full dispatch and compare, so at least one check always
    // runs.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      dispatch_pending();
      if (page().slider().position() == position) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  // Read by the presence callback that open() installs.
  bool asio_present = false;
  std::unique_ptr<ControlPanelWindow> window;
};

TEST_F(AsioPageTest, TheStoredBufferTimeSetsTheSliderAndTheLabel) {
  struct row {
    std::optional<std::uint32_t> stored;
    int position;
    std::string label;
  };
  // Each row pairs a stored buffer time with the slider position and label it should show. Past
  // the top, 250 and 200 both show 38 (20.0 ms). Below the bottom, 7 and 14 both show 0 (1.0 ms).
  // 52 shows position 8, and nothing stored shows 8 as well, like the default of 50.
  for (const auto& r : {row{7, 0, "1.0 ms    "}, row{250, 38, "20.0 ms    "}, row{52, 8, "5.0 ms    "},
                        row{std::nullopt, 8, "5.0 ms    "}, row{200, 38, "20.0 ms    "}, row{14, 0, "1.0 ms    "}}) {
    // The removed row is traced as 0.
    SCOPED_TRACE(r.stored ? *r.stored : 0);
    if (r.stored) ASSERT_EQ(AsioSettingsChannel().write(asio_setting_buffer_size, *r.stored), 0);
    else AsioParamSource().remove("buffer_size");
    open();
    EXPECT_EQ(page().slider().range_min(), 0);
    EXPECT_EQ(page().slider().range_max(), 38);
    EXPECT_EQ(page().slider().position(), r.position);
    EXPECT_EQ(page().latency().text(), r.label);
    // Destroyed so the next row's open() builds a page that reads the newly stored value.
    window.reset();
  }
}

TEST_F(AsioPageTest, OnlyAReleaseAtANewPositionWritesTheBufferTime) {
  open();
  AsioSettingsChannel reader;
  auto& slider = page().slider();
  slider.user_drag_to(20);
  slider.user_drag_to(30);
  // The channel still holds 50, the value of the opening position 8.
  EXPECT_EQ(reader.read(asio_setting_buffer_size), 50u) << "dragging writes nothing";
  slider.user_release();
  // Position 30 is written as 30 * 5 + 10 = 160.
  EXPECT_EQ(reader.read(asio_setting_buffer_size), 30u * 5 + 10);
  // 77 is not 10 plus a multiple of 5, so no position maps to it.
  AsioSettingsChannel().write(asio_setting_buffer_size, 77);  // the channel holds a value the slider does not show
  slider.user_drag_to(30);
  slider.user_release();
  // The slider already stood at 30, so the release counts as no move even though the channel
  // differs.
  EXPECT_EQ(reader.read(asio_setting_buffer_size), 77u) << "the same position writes nothing";
  slider.user_step(1);
  // Stepping to 31 writes 165 without a release.
  EXPECT_EQ(reader.read(asio_setting_buffer_size), 31u * 5 + 10) << "keys write at once";
}

TEST_F(AsioPageTest, AnotherWriterMovesTheSlider) {
  open();
  std::thread other([] { AsioSettingsChannel().write(asio_setting_buffer_size, 100); });
  other.join();
  // 100 maps to (100 - 10) / 5 = 18, and position 18 is labelled 10.0 ms.
  EXPECT_TRUE(slider_reaches(18));
  EXPECT_EQ(page().latency().text(), "10.0 ms    ");
}

TEST_F(AsioPageTest, APageDestroyedDuringABurstOfWritesEndsAtOnce) {
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    AsioSettingsChannel channel;
    // Cycles through 10 to 199, so events keep arriving throughout every round.
    for (std::uint32_t i = 0; !stop; ++i) channel.write(asio_setting_buffer_size, 10 + i % 190);
  });
  for (int round = 0; round < 20; ++round) {
    open();
    // Rounds dispatch 0 to 19 batches before the rebuild, so the destruction falls at a different
    // point of delivery in each round.
    for (int i = 0; i < round; ++i) dispatch_pending();
    window->send({wm_control_panel, cp_rebuild_list, 0});  // the page is made again
    dispatch_pending();
    window.reset();
  }
  stop = true;
  writer.join();
  // Drains events queued after the last window went away. The test passes if nothing hangs or
  // crashes.
  dispatch_pending();
}

TEST_F(AsioPageTest, TheLockBoxWritesTheOptionAndAHostDisablesIt) {
  AsioParamSource().set("lock_sr", 1);
  open();
  EXPECT_EQ(page().lock_box().check(), 1);
  EXPECT_TRUE(page().lock_box().enabled());
  page().lock_box().user_click();
  EXPECT_EQ(read_asio_option("lock_sr"), 0u);
  page().lock_box().user_click();
  EXPECT_EQ(read_asio_option("lock_sr"), 1u);

  // The callback now reports a host, and the presence message makes the page read it again. After
  // that the box is disabled and a click leaves lock_sr at 1.
  asio_present = true;
  window->send({wm_control_panel, cp_asio_presence, 0});
  EXPECT_FALSE(page().lock_box().enabled());
  page().lock_box().user_click();
  EXPECT_EQ(read_asio_option("lock_sr"), 1u);
}

TEST_F(AsioPageTest, RestoreDefaultsRemovesEveryOptionAndTheLockBoxReadsAgain) {
  AsioParamSource options;
  // Every option is set to 1, so the restore must remove each one.
  for (const auto& row : AsioParamDescriptors) options.set(row.descriptor.name, 1);
  open();
  ASSERT_EQ(page().lock_box().check(), 1);
  auto& advanced = page().advanced_window();
  advanced.prepare(asio_advanced_title);
  ASSERT_EQ(advanced.panel().widget_count(), 1) << "only msg_on_stop shows";
  advanced.panel().restore_button().user_click();
  for (const auto& row : AsioParamDescriptors) {
    std::uint32_t value = 0;
    platform::reg_key key{};
    ASSERT_EQ(platform::reg_open_key(platform::hkey_local_machine, common::asio_driver_key, 0x20019, key), 0u);
    // A nonzero result means the value is gone from the driver's key.
    EXPECT_NE(platform::reg_query_dword(key, row.descriptor.name, value), 0u) << row.descriptor.name;
    platform::reg_close_key(key);
  }
  // The box reads lock_sr again after the restore and finds it absent.
  EXPECT_EQ(page().lock_box().check(), 0);
}

}  // namespace
