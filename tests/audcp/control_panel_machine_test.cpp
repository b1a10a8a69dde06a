// The installed control panel as its own program on a machine that
// machinehost serves: the list of devices, and a rate picked with the
// keyboard that the device stores, the staged reset that every watching
// process hears, and the page made again on the new rate. Real time, real
// processes, under the test's display.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "audcp/panel_settings.h"
#include "common/package_constants.h"
#include "common/sample_rates.h"
#include "common/product_identity.h"
#include "platform/user/window_controls.h"
#include "platform/user/window_table.h"
#include "ruaudapi/ruaudapi.h"
#include "tests/sim/asio_road.h"
#include "tests/support/window_driver.h"
#include "tests/support/x_display.h"

namespace {

namespace driver = yelt::test::window_driver;
using platform::user::control_state;

// A sanitized panel among a loaded machine's programs takes seconds to
// answer a step: every wait allows half a minute.
bool settles(const std::function<bool()>& holds, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  return yelt::test::eventually(holds, limit);
}

class PanelOnMachine : public sim_test::AsioRoadTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(yelt::test::displayForWindows());
    AsioRoadTest::SetUp();
    std::filesystem::copy_file(YELT_PANEL_PROGRAM, platform::system_folder() / "ylm9p3audcp",
                               std::filesystem::copy_options::overwrite_existing);
  }

  // machinehost serving these interfaces, once this program sees them all.
  std::unique_ptr<yelt::test::probe_process> serve(const std::vector<std::string>& specs) {
    std::vector<std::string> args{"--root", root().string()};
    for (const auto& spec : specs) args.insert(args.end(), {"--attach", spec});
    auto host = std::make_unique<yelt::test::probe_process>(MACHINEHOST, args);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (std::string line; line.rfind("serving ", 0) != 0;) {
      if (std::chrono::steady_clock::now() > end) return nullptr;
      line = host->read_line();
    }
    const bool seen = settles([&] { return devices().size() == specs.size(); });
    return seen ? std::move(host) : nullptr;
  }

  static std::vector<device_enum_t> devices() {
    std::vector<device_enum_t> found(32);
    int count = 32;
    char filter[] = "*";
    if (enum_compatible_devices(common::client_id_string, filter, found.data(), &count, 1) != 0) return {};
    found.resize(static_cast<std::size_t>(count));
    std::erase_if(found, [](const device_enum_t& d) { return d.ordinal != 0; });
    return found;
  }

  // Started and ready for the pointer and the keyboard: its window holds
  // the keyboard, its message loop answers with the list filled (the panel
  // enumerates the devices before its loop runs, which under load takes
  // several seconds), and the window holds still where the panel moved it
  // once the window manager framed it.
  std::unique_ptr<yelt::test::probe_process> start_panel() {
    auto panel = std::make_unique<yelt::test::probe_process>((platform::system_folder() / "ylm9p3audcp").string());
    window_ = driver::find_window(common::control_panel_title, 60);
    const bool ready =
        window_ != 0 &&
        settles([&] { return driver::focused_window() == window_; }) &&
        settles([&] { return shown().size() > 2; }, std::chrono::seconds(60)) &&
        driver::holds_still(window_);
    if (!ready) window_ = 0;
    return panel;
  }

  std::vector<control_state> shown() {
    const auto handle = platform::user::find_window(common::control_panel_title, common::control_panel_title);
    auto controls = platform::user::query_window_controls(handle, 10000);
    return controls ? *controls : std::vector<control_state>{};
  }
  // The list's chosen item; -1 while the panel gives no answer.
  int chosen_item() {
    const auto controls = shown();
    return controls.empty() ? -1 : controls[0].selection;
  }
  // The first shown control of this id and class after the main window's own (the page's).
  control_state page_control(std::uint32_t id, const std::string& class_name = "ComboBox") {
    const auto controls = shown();
    for (std::size_t i = 2; i < controls.size(); ++i)
      if (controls[i].id == id && controls[i].class_name == class_name) return controls[i];
    return {};
  }

  // Closed as its close box does; the exit code.
  static int close(yelt::test::probe_process& panel) {
    const auto handle = platform::user::find_window(common::control_panel_title, common::control_panel_title);
    if (handle == 0 || !platform::user::post_message(handle, 0x0010, 0, 0)) return -1;
    return panel.signal_and_wait(0);
  }

  unsigned long window_ = 0;
};

// Counts the resets another process runs.
struct ResetCounter final : DeviceNotificationHandler {
  std::atomic<int> resets{0};
  void on_device_reset() override { ++resets; }
};

TEST_F(PanelOnMachine, TheListShowsTheAsioItemAndBothDevices) {
  auto host = serve({sim_test::looped_m9v(44100), sim_test::looped_m9v(44100)});
  ASSERT_NE(host, nullptr);
  auto panel = start_panel();
  ASSERT_NE(window_, 0u);
  ASSERT_TRUE(settles([&] {
    const auto c = shown();
    return c.size() > 2 && c[0].selection == 0;
  }));
  // The list's rows are 17 pixels high from its top at 12: a click on the
  // fourth row, past the last item, leaves the third chosen.
  std::vector<std::string> titles;
  for (int row = 1; row <= 3; ++row) {
    driver::move_pointer_in(window_, 12 + 40, 12 + 17 * row + 8);
    driver::click();
    const int expected = std::min(row, 2);
    ASSERT_TRUE(settles([&] { return chosen_item() == expected; })) << row;
    const auto c = shown();
    EXPECT_EQ(c[1].text, c[0].text) << "the page frame carries the device's name";
    titles.push_back(c[0].text);
  }
  EXPECT_NE(titles[0], "ASIO Settings");
  EXPECT_EQ(titles[1], titles[2]) << "two devices: the list ends at item 2";
  EXPECT_EQ(close(*panel), 0);
}

TEST_F(PanelOnMachine, AnAttachedInterfaceJoinsTheListAboutFiveSecondsLater) {
  auto host = serve({sim_test::looped_m9v(44100)});
  ASSERT_NE(host, nullptr);
  auto panel = start_panel();
  ASSERT_NE(window_, 0u);
  const auto pick_third_row = [&] {
    driver::move_pointer_in(window_, 12 + 40, 12 + 17 * 2 + 8);
    driver::click();
  };
  pick_third_row();  // past the last item: the list holds the ASIO item and one device
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(chosen_item(), 0);

  // Picked again and again from the attach on: the third row is chosen
  // only once the list was rebuilt, never before the five seconds. (How
  // much later depends on the machine's load, so the limit is wide.)
  const auto attached = std::chrono::steady_clock::now();
  ASSERT_FALSE(control({"attach", sim_test::looped_m9v(44100)}).empty());
  ASSERT_TRUE(settles(
      [&] {
        pick_third_row();
        return chosen_item() == 2;
      },
      std::chrono::seconds(60)));
  EXPECT_GE(std::chrono::steady_clock::now() - attached, std::chrono::seconds(5)) << "not rebuilt before the five seconds";
  EXPECT_EQ(close(*panel), 0);
}

TEST_F(PanelOnMachine, APickedRateIsStoredResetAndShownOnTheRebuiltPage) {
  auto host = serve({sim_test::looped_m9v(44100)});
  ASSERT_NE(host, nullptr);
  const auto found = devices();
  ASSERT_EQ(found.size(), 1u);
  ResetCounter watcher;
  iAudioDevice* listener = create_audio_device_impl(found[0].hardware_id);
  ASSERT_EQ(listener->open(found[0].device_path, common::client_id_string, &watcher), 0);
  ASSERT_EQ(common::bit_to_rate(static_cast<std::uint32_t>(listener->get_samplerate())), 44100u);

  audcp::write_panel_value("page", 1);
  auto panel = start_panel();
  ASSERT_NE(window_, 0u);
  ASSERT_TRUE(settles([&] { return page_control(101).text == "44100 Hz" && page_control(101).enabled; }));
  driver::key("Tab");   // from the device list to the rate list
  driver::key("Down");  // 44100 Hz to 48000 Hz
  EXPECT_TRUE(settles([&] { return watcher.resets.load() == 1; }));
  std::uint32_t stored = 0;
  EXPECT_TRUE(settles([&] {
    return common::bit_to_rate(static_cast<std::uint32_t>(listener->get_samplerate())) == 48000;
  }));
  EXPECT_EQ(listener->get_device_parameter("def_sr", &stored), 0);
  EXPECT_EQ(stored, 48000u);
  EXPECT_TRUE(settles([&] { return page_control(101).text == "48000 Hz"; }));
  EXPECT_EQ(watcher.resets.load(), 1);
  listener->close();
  destroy_audio_device(listener);
  EXPECT_EQ(close(*panel), 0);
}

// In "Advanced...", "stream buffer size" stepped up once with its arrows:
// the device's hardware key holds the new size, and the driver runs with it
// at once (its output latency is the size times the number of buffers).
TEST_F(PanelOnMachine, AStreamBufferSizeSteppedUpInAdvancedIsStoredAndTakenByTheDriver) {
  auto host = serve({sim_test::looped_m9v(44100)});
  ASSERT_NE(host, nullptr);
  const auto found = devices();
  ASSERT_EQ(found.size(), 1u);
  iAudioDevice* device = create_audio_device_impl(found[0].hardware_id);
  ASSERT_EQ(device->open(found[0].device_path, common::client_id_string, nullptr), 0);
  std::uint32_t size = 0;
  ASSERT_EQ(device->get_device_parameter("isoch_packets_per_descriptor", &size), 0);
  ASSERT_LT(size, 40u) << "room for a step up";
  latency_info_t before{};
  ASSERT_EQ(device->get_latencies(&before), 0);

  audcp::write_panel_value("page", 1);
  auto panel = start_panel();
  ASSERT_NE(window_, 0u);
  ASSERT_TRUE(settles([&] { return page_control(101).enabled; }));
  // "Advanced..." at (114, 113, 90, 21) of the page, which sits at (215, 20).
  driver::move_pointer_in(window_, 215 + 114 + 45, 20 + 113 + 10);
  driver::click();
  const std::string title = "Advanced Settings - " + std::string(found[0].display_name, strnlen(found[0].display_name, sizeof found[0].display_name));
  platform::user::window_handle handle = 0;
  ASSERT_TRUE(settles([&] { return (handle = platform::user::find_window("Advanced Settings", title)) != 0; }))
      << "the window entered in the table as " << title;
  const unsigned long advanced = driver::find_window("^Advanced Settings - ", 30);
  ASSERT_NE(advanced, 0u);
  ASSERT_TRUE(driver::holds_still(advanced));
  // The number field, its arrows and their label, in that order.
  const auto shown_size = [&]() -> std::pair<control_state, control_state> {
    const auto controls = platform::user::query_window_controls(handle, 10000);
    if (!controls) return {};
    for (std::size_t i = 2; i < controls->size(); ++i)
      if ((*controls)[i].text == "stream buffer size") return {(*controls)[i - 2], (*controls)[i - 1]};
    return {};
  };
  const auto [field, arrows] = shown_size();
  ASSERT_EQ(field.class_name, "Edit");
  ASSERT_EQ(arrows.class_name, "msctls_updown32");
  EXPECT_EQ(field.text, std::to_string(size));
  EXPECT_EQ(arrows.selection, static_cast<std::int32_t>(size) - 1) << "choices from 1";

  // The device panel alone (the driver's shows nothing) at (14, 16); the
  // size's arrows, its second widget, at (60, 45, 16, 20) of it: the upper half.
  driver::move_pointer_in(advanced, 14 + 60 + 8, 16 + 45 + 5);
  driver::click();
  EXPECT_TRUE(settles([&] { return shown_size().first.text == std::to_string(size + 1); }))
      << shown_size().first.text;
  std::uint32_t stored = 0;
  EXPECT_EQ(device->get_device_parameter("isoch_packets_per_descriptor", &stored), 0);
  EXPECT_EQ(stored, size + 1);
  latency_info_t after{};
  ASSERT_EQ(device->get_latencies(&after), 0);
  EXPECT_NEAR(after.output_latency, static_cast<double>(before.output_latency) * (size + 1) / size, 1.0)
      << "from " << before.output_latency << " frames";

  // Closed, the window leaves the table.
  ASSERT_TRUE(platform::user::post_message(handle, 0x0010, 0, 0));
  EXPECT_TRUE(settles([&] { return platform::user::find_window("Advanced Settings", title) == 0; }));
  device->close();
  destroy_audio_device(device);
  EXPECT_EQ(close(*panel), 0);
}

TEST_F(PanelOnMachine, AStreamingAsioHostDisablesWhatItWouldConflictWithAndHearsTheSlider) {
  auto host = serve({sim_test::looped_m9v(48000)});
  ASSERT_NE(host, nullptr);
  auto asio = start_asiohost({"--size", "preferred", "--until-closed", "--allow-dropouts", "100000"});
  sim_test::asio_lines seen;
  ASSERT_EQ(wait_for(*asio, {"streaming at "}, 60, seen), "streaming at 48000 Hz, 240 frames") << seen.text();

  audcp::write_panel_value("page", 0);
  auto panel = start_panel();
  ASSERT_NE(window_, 0u);
  // The ASIO page: its lock box is off while the host holds the driver.
  constexpr std::uint32_t lock_box = 102, rate_list = 101, status = 110;
  ASSERT_TRUE(settles([&] { return page_control(lock_box, "Button").visible; }));
  EXPECT_FALSE(page_control(lock_box, "Button").enabled);

  // The slider, stepped with the keyboard, writes the buffer time when it
  // lets go; the streaming host is asked to reset and streams again.
  driver::key("Tab");    // from the device list to the slider
  driver::key("Right");  // 5.0 ms to 5.5 ms
  EXPECT_EQ(wait_for(*asio, {"streaming at "}, 60, seen), "streaming at 48000 Hz, 264 frames") << seen.text();

  // The device page: the rate list is off, the status says both directions move.
  driver::move_pointer_in(window_, 12 + 40, 12 + 17 + 8);
  driver::click();
  ASSERT_TRUE(settles([&] { return page_control(rate_list).visible; }));
  EXPECT_FALSE(page_control(rate_list).enabled);
  EXPECT_TRUE(settles([&] {
    const auto text = page_control(status, "Static").text;
    return text.find("Playback: OK") != std::string::npos && text.find("Recording: OK") != std::string::npos;
  })) << page_control(status, "Static").text;

  // The playback endpoint stalls: its count stops and the status says so.
  ASSERT_FALSE(control({"fault", "1", "stall", "0x01", "always"}).empty());
  EXPECT_TRUE(settles([&] {
    return page_control(status, "Static").text.find("Playback: ERR") != std::string::npos;
  })) << page_control(status, "Static").text;

  // The host, its input closed, ends and unloads the driver: the rate list comes back.
  finish(*asio, 60, seen);
  EXPECT_TRUE(settles([&] { return page_control(rate_list).enabled; }));
  EXPECT_EQ(close(*panel), 0);
}

TEST_F(PanelOnMachine, AnAsioHostOpensTheInstalledPanelOnTheAsioItem) {
  auto host = serve({sim_test::looped_m9v(48000)});
  ASSERT_NE(host, nullptr);
  audcp::write_panel_value("page", 1);  // the ASIO driver's start (" -asio") wins over the stored page
  yelt::test::probe_process asio(ASIOHOST, {});
  sim_test::asio_lines seen;
  EXPECT_EQ(wait_for(asio, {"control panel: "}, 60, seen), "control panel: ASE_OK") << seen.text();
  window_ = driver::find_window(common::control_panel_title, 60);
  ASSERT_NE(window_, 0u);
  EXPECT_TRUE(settles([&] {
    const auto c = shown();
    return c.size() > 2 && c[0].selection == 0 && c[0].text == "ASIO Settings";
  }, std::chrono::seconds(60)));
  const auto handle = platform::user::find_window(common::control_panel_title, common::control_panel_title);
  ASSERT_NE(handle, 0u);
  ASSERT_TRUE(platform::user::post_message(handle, 0x0010, 0, 0));
  EXPECT_TRUE(settles([&] { return !driver::viewable(window_); }));
  EXPECT_EQ(asio.signal_and_wait(0), 0);
}

}  // namespace
