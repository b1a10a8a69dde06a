// The setup wizard as its own program on a machine that machinehost
// serves with one interface plugged and no driver installed: its dialog
// clicked through an install with the pointer as a user would, the
// program's exit code read, and a second setup started meanwhile refused.
// Real processes and windows.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/machine_root.h"
#include "platform/user/device_port.h"
#include "platform/user/program_start.h"
#include "tests/guisetup/plugged_host.h"
#include "tests/sim/probe_process.h"
#include "tests/support/child_process.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/reference_picture.h"
#include "tests/support/window_driver.h"
#include "tests/support/x_display.h"

namespace {

namespace fs = std::filesystem;
using sim_test::probe_process;
namespace driver = yelt::test::window_driver;

// The dialog's size and its Next button's centre in dialog units.
constexpr int dialog_width = 320, dialog_height = 151;
constexpr int next_x = 204 + 25, next_y = 130 + 7, cancel_x = 263 + 25;

class SetupWizardWindow : public yelt::test::MachineTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(yelt::test::displayForWindows());
    MachineTest::SetUp();
  }

  static fs::path root() { return std::getenv(platform::machine_root_variable); }

  std::unique_ptr<probe_process> start_host() { return setup_test::start_plugged_host(MACHINEHOST, root().string(), instance_); }

  bool device_started() const {
    user::device_port* port = user::current_device_port();
    if (port == nullptr) return false;
    for (auto& record : port->devices())
      if (record.instance_id == instance_) return record.started;
    return false;
  }

  // Waits for the dialog to be shown again after a step that hid it.
  static void wait_viewable(unsigned long window) {
    for (int i = 0; i < 200 && !driver::viewable(window); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  static void click_next(unsigned long window) {
    wait_viewable(window);
    const auto geometry = driver::geometry(window);
    ASSERT_TRUE(geometry);
    driver::move_pointer_in(window, next_x * geometry->width / dialog_width, next_y * geometry->height / dialog_height);
    driver::click();
  }

  std::string instance_;
};

TEST_F(SetupWizardWindow, NextThroughAnInstallStartsTheDriverAndASecondSetupIsRefused) {
  ASSERT_EQ(platform::user::run_program_and_wait(MACHINE_TOOL, {"init"}), 0);
  auto host = start_host();
  ASSERT_TRUE(host);
  ASSERT_FALSE(device_started());

  probe_process wizard(fs::path(PACKAGE_DIR).append("ylm9p3setup").string());
  const unsigned long window = driver::find_window("^YELT M9v P3.4e Audio Driver$", 60);
  ASSERT_NE(window, 0u);
  const auto geometry = driver::geometry(window);
  ASSERT_TRUE(geometry);
  // 320 by 151 dialog units at the dialog font's base units.
  EXPECT_GT(geometry->width, 400);
  EXPECT_GT(geometry->height, 200);

  // The logo at 7,7 dialog units, against the committed artwork; shot
  // again until it matches, since the first frames may come before the paint.
  const int cx = geometry->width * 4 / dialog_width, cy = static_cast<int>(std::lround(geometry->height * 8.0 / dialog_height));
  const int logo_x = static_cast<int>(std::lround(7 * cx / 4.0)), logo_y = static_cast<int>(std::lround(7 * cy / 8.0));
  const auto logo = juce::ImageFileFormat::loadFrom(juce::File(SETUP_ARTWORK "/logo.png"));
  ASSERT_TRUE(logo.isValid());
  yelt::test::ReferencePicture expected(logo.getWidth(), logo.getHeight());
  expected.draw(logo, 0, 0);
  juce::Image shown(juce::Image::RGB, logo.getWidth(), logo.getHeight(), false);
  const bool logo_shown = yelt::test::eventually([&] {
    const auto shot = driver::screenshot(window);
    if (!shot || shot->width < logo_x + logo.getWidth() || shot->height < logo_y + logo.getHeight()) return false;
    for (int y = 0; y < logo.getHeight(); ++y)
      for (int x = 0; x < logo.getWidth(); ++x) {
        const auto p = shot->at(logo_x + x, logo_y + y);
        shown.setPixelAt(x, y, juce::Colour(p[0], p[1], p[2]));
      }
    return static_cast<bool>(yelt::test::matchesReference(shown, expected));
  }, std::chrono::seconds(10));
  EXPECT_TRUE(logo_shown) << yelt::test::matchesReference(shown, expected).message();

  EXPECT_EQ(platform::user::run_program_and_wait(fs::path(PACKAGE_DIR) / "ylm9p3setup", {"/q"}), 22)
      << "one setup at a time";

  // Welcome, the old drivers' page, the INF page, the plug-in page, the
  // driver page, then the install itself, which ends with Finish.
  for (int page = 0; page < 5; ++page) {
    click_next(window);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  EXPECT_TRUE(yelt::test::eventually([&] { return device_started(); }, std::chrono::seconds(30)))
      << "the scan bound and started the plugged interface";
  // The ASIO registration follows the scan before Finish shows.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  click_next(window);
  EXPECT_EQ(wizard.signal_and_wait(0), 0);
  EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
}

TEST_F(SetupWizardWindow, CancelAnsweredYesEndsWithNineteen) {
  ASSERT_EQ(platform::user::run_program_and_wait(MACHINE_TOOL, {"init"}), 0);
  probe_process wizard(fs::path(PACKAGE_DIR).append("ylm9p3setup").string());
  const unsigned long window = driver::find_window("^YELT M9v P3.4e Audio Driver$", 60);
  ASSERT_NE(window, 0u);
  const auto geometry = driver::geometry(window);
  ASSERT_TRUE(geometry);
  driver::move_pointer_in(window, cancel_x * geometry->width / dialog_width, next_y * geometry->height / dialog_height);
  driver::click();
  const unsigned long question = driver::find_window("^Setup$");
  ASSERT_NE(question, 0u) << "question 1101 is asked";
  driver::key("Return");
  EXPECT_EQ(wizard.signal_and_wait(0), 19);
}

}  // namespace
