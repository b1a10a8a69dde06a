// Device-change notices as window messages: the general notice reaches the
// live windows of every process, arrival and removal notices only the
// windows registered for the interface's category, and registrations end
// with their window or process.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/process.h"
#include "platform/user/device_change.h"
#include "platform/user/device_port.h"
#include "platform/user/window_table.h"
#include "tests/support/child_process.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace platform::user;

// Two distinct categories: windows are registered either for audio or for other.
constexpr common::guid audio = common::guid_from_text("6994AD04-93EF-11D0-A3CC-00A0C9223196");
constexpr common::guid other = common::guid_from_text("4D36E96C-E325-11CE-BFC1-08002BE10318");

class DeviceChange : public yelt::test::MachineTest {};

// The messages waiting for a window, as "wparam" texts.
std::vector<posted_message> taken(window_handle window) {
  // A timeout of 0 drains the messages already queued without waiting for more.
  std::vector<posted_message> messages;
  posted_message m;
  while (get_message(window, m, 0)) messages.push_back(m);
  return messages;
}

TEST_F(DeviceChange, TheGeneralNoticeReachesTheWindowsOfEveryProcess) {
  // The child reports its window handle first, then each message as text, until 10 seconds pass
  // with none.
  yelt::test::child_process panel([](yelt::test::child_process::link& link) {
    const window_handle w = create_window("Panel", "Panel");
    link.report(std::to_string(w));
    posted_message m;
    while (get_message(w, m, 10000)) link.report(std::to_string(m.message) + " " + std::to_string(m.wparam));
    return 0;
  });
  // Waiting for the handle report means the child's window exists before the broadcast.
  ASSERT_TRUE(panel.next_report());
  platform::simulated_process program("host");
  window_handle simulated = 0;
  {
    platform::process_scope scope(program);
    simulated = create_window("Host", "");
  }
  const window_handle own = create_window("Own", "");

  // No window here is registered for the category, so each should get only the general notice and
  // no arrival.
  broadcast_device_change(true, audio, "\\\\?\\usb#vid_1&pid_2#1#{audio}");
  // The child can only report text, so its message and wparam are compared as decimal numbers.
  EXPECT_EQ(panel.next_report(), "537 7");
  for (window_handle w : {simulated, own}) {
    const auto messages = taken(w);
    ASSERT_EQ(messages.size(), 1u) << w;
    EXPECT_EQ(messages[0].message, wm_devicechange);
    EXPECT_EQ(messages[0].wparam, dbt_devnodes_changed);
  }
  // The child is killed because its loop would otherwise wait out its 10-second timeout.
  panel.kill();
  panel.finish();
  program.end();
  destroy_window(own);
}

TEST_F(DeviceChange, CategoryNoticesReachOnlyTheRegisteredWindow) {
  const window_handle listening = create_window("Listening", "");
  const window_handle elsewhere = create_window("Elsewhere", "");
  const window_handle plain = create_window("Plain", "");
  const auto registration = register_device_notification(listening, audio);
  ASSERT_NE(registration, 0u);
  ASSERT_NE(register_device_notification(elsewhere, other), 0u);
  // Registration needs a live window; handle 0 yields 0.
  EXPECT_EQ(register_device_notification(0, audio), 0u);

  const std::string path = "\\\\?\\usb#vid_1&pid_2#1#{audio}\\wave";
  broadcast_device_change(true, audio, path);
  broadcast_device_change(false, audio, path);
  const auto messages = taken(listening);
  // Each broadcast sends the general notice first, then the category notice to registered windows
  // only. One arrival and one removal therefore give four messages.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].wparam, dbt_devnodes_changed);
  EXPECT_EQ(messages[1].wparam, dbt_devicearrival);
  EXPECT_EQ(messages[2].wparam, dbt_devnodes_changed);
  EXPECT_EQ(messages[3].wparam, dbt_deviceremovecomplete);
  // lparam refers to a stored notice that can be taken only once.
  const auto notice = take_device_interface_notice(messages[1].lparam);
  ASSERT_TRUE(notice);
  EXPECT_TRUE(notice->category == audio);
  EXPECT_EQ(notice->path, path);
  EXPECT_FALSE(take_device_interface_notice(messages[1].lparam));  // taken once
  for (window_handle w : {elsewhere, plain}) {
    const auto general = taken(w);
    ASSERT_EQ(general.size(), 2u);
    for (const auto& m : general) EXPECT_EQ(m.wparam, dbt_devnodes_changed);
  }

  EXPECT_TRUE(unregister_device_notification(registration));
  broadcast_device_change(true, audio, path);
  // After unregistering, the window still gets the general notice but not the arrival.
  EXPECT_EQ(taken(listening).size(), 1u);
  for (window_handle w : {listening, elsewhere, plain}) destroy_window(w);
}

TEST_F(DeviceChange, ARegistrationEndsWithItsWindowOrProcess) {
  platform::simulated_process program("panel");
  {
    platform::process_scope scope(program);
    const window_handle w = create_window("Panel", "");
    ASSERT_NE(register_device_notification(w, audio), 0u);
  }
  const window_handle gone = create_window("Gone", "");
  ASSERT_NE(register_device_notification(gone, audio), 0u);
  destroy_window(gone);
  program.end();
  const window_handle later = create_window("Later", "");
  // Nothing is posted to the dead process or the destroyed window, and the
  // new window (a new handle) gets the general notice only.
  broadcast_device_change(true, audio, "path");
  const auto messages = taken(later);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].wparam, dbt_devnodes_changed);
  std::size_t left = 0;
  // Registrations and notices are kept as files in the window table folder. None may outlive the
  // ended process or the destroyed window.
  for (const auto& entry : std::filesystem::directory_iterator(window_table_folder()))
    left += entry.path().extension() == ".devnotify" || entry.path().extension() == ".notice";
  EXPECT_EQ(left, 0u);
  destroy_window(later);
}

// A window that never takes its notices keeps only the newest of them, and
// they go with the window.
TEST_F(DeviceChange, AWindowKeepsItsNewestNoticesAndTheyGoWithIt) {
  const window_handle w = create_window("Panel", "");
  ASSERT_NE(register_device_notification(w, audio), 0u);
  auto notice_files = [] {
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(window_table_folder()))
      files += entry.path().extension() == ".notice";
    return files;
  };
  // Three more arrivals than a window can hold. Only the newest notices_per_window are kept, so
  // the first three read back as dropped.
  const std::size_t sent = notices_per_window + 3;
  for (std::size_t i = 0; i < sent; ++i) broadcast_device_change(true, audio, "path " + std::to_string(i));
  EXPECT_EQ(notice_files(), notices_per_window);
  std::vector<std::string> read;
  for (const posted_message& m : taken(w)) {
    if (m.wparam != dbt_devicearrival) continue;
    const auto notice = take_device_interface_notice(m.lparam);
    read.push_back(notice ? notice->path : "dropped");
  }
  ASSERT_EQ(read.size(), sent);
  for (std::size_t i = 0; i < sent; ++i)
    EXPECT_EQ(read[i], i < 3 ? std::string("dropped") : "path " + std::to_string(i)) << i;

  // The removal adds another notice for the window just before it is destroyed. The later
  // broadcast goes to a category the window is not registered for. No notice file may be left
  // either way.
  broadcast_device_change(false, audio, "left");
  destroy_window(w);
  broadcast_device_change(true, other, "elsewhere");
  EXPECT_EQ(notice_files(), 0u) << "a destroyed window's notice stayed";
}

// The port of a machine hosted in this process, as far as its interface
// changes go.
struct WatchedPort : user::device_port {
  // Every device operation except close fails with the same nonzero code. Only the interface watch
  // is real: it stores the watcher under id 7 and clears it only for that id.
  std::vector<user::device_record> devices() override { return {}; }
  std::uint32_t open(std::uint32_t, const std::string&, user::kernel_file*) override { return 0xC0000001; }
  std::uint32_t open_pin(std::uint32_t, user::kernel_file, const std::vector<std::uint8_t>&, user::kernel_file*) override {
    return 0xC0000001;
  }
  std::uint32_t io_control(user::kernel_file, std::uint32_t, const std::vector<std::uint8_t>&, std::vector<std::uint8_t>&,
                           std::uint32_t*) override {
    return 0xC0000001;
  }
  std::uint32_t submit_frame(user::kernel_file, std::uint32_t, const std::vector<std::uint8_t>&,
                             const std::vector<std::uint8_t>&, std::uint64_t*) override {
    return 0xC0000001;
  }
  std::uint32_t collect_frame(user::kernel_file, std::uint64_t, std::vector<std::uint8_t>&,
                              std::vector<std::uint8_t>&) override {
    return 0xC0000001;
  }
  std::uint32_t close(user::kernel_file) override { return 0; }
  std::uint32_t uninstall_device(const std::string&) override { return 0xC0000001; }
  std::uint32_t install_driver(const std::string&, const std::string&) override { return 0xC0000001; }
  std::uint64_t watch_interfaces(user::interface_watcher w) override {
    watcher = std::move(w);
    return 7;
  }
  void unwatch_interfaces(std::uint64_t id) override {
    if (id == 7) watcher = nullptr;
  }
  void close_process(std::uint32_t) override {}
  user::interface_watcher watcher;
};

TEST_F(DeviceChange, TheHostingProcessTurnsItsInterfaceChangesIntoNotices) {
  WatchedPort port;
  user::set_device_port(&port);
  const window_handle listening = create_window("Listening", "");
  ASSERT_NE(register_device_notification(listening, audio), 0u);
  // Starting the broadcast must register a watcher with the port, as the next check confirms.
  ASSERT_TRUE(start_device_change_broadcast());
  ASSERT_TRUE(port.watcher);
  // An arrival in the registered category gives the general notice and an arrival. A removal in
  // the other category gives only the general notice, which makes three messages.
  port.watcher({true, audio, "wave"});
  port.watcher({false, other, "midi"});
  const auto messages = taken(listening);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].wparam, dbt_devnodes_changed);
  EXPECT_EQ(messages[1].wparam, dbt_devicearrival);
  EXPECT_EQ(messages[2].wparam, dbt_devnodes_changed);
  EXPECT_EQ(take_device_interface_notice(messages[1].lparam)->path, "wave");
  stop_device_change_broadcast();
  // Stopping the broadcast unwatches with the id the port returned, which clears the watcher.
  EXPECT_FALSE(port.watcher);
  user::set_device_port(nullptr);
  destroy_window(listening);
}

}  // namespace
