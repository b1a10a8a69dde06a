// The setup wizard as its own program on a machine that machinehost
// serves: an install driven with the keyboard as a user would, the
// interface plugged in when the wizard asks for it, a second setup started
// meanwhile refused (with its box as a window when interactive), Cancel
// answered, and an uninstall. The dialog's controls are read through the
// machine's window table. Real processes and windows.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/file_names.h"
#include "common/product_identity.h"
#include "platform/core/machine_root.h"
#include "platform/registry/machine_settings.h"
#include "platform/setup/inf_store.h"
#include "platform/user/device_port.h"
#include "platform/user/program_start.h"
#include "platform/user/window_controls.h"
#include "platform/user/window_table.h"
#include "tests/guisetup/plugged_host.h"
#include "tests/support/child_process.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/probe_process.h"
#include "tests/support/reference_picture.h"
#include "tests/support/window_driver.h"
#include "tests/support/x11_window_state.h"
#include "tests/support/x_display.h"

namespace {

namespace fs = std::filesystem;
using yelt::test::probe_process;
namespace driver = yelt::test::window_driver;

// The dialog's size and its buttons' centres in dialog units.
constexpr int dialog_width = 320, dialog_height = 151;
constexpr int button_y = 130 + 7, cancel_x = 263 + 25;
// Control ids of the dialog.
constexpr std::uint32_t next_button = 100, main_text = 1100, hint_text = 1103, hint_picture = 130;

using platform::user::control_state;

class SetupWizardWindow : public yelt::test::MachineTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(yelt::test::displayForWindows());
    MachineTest::SetUp();
    ASSERT_EQ(platform::user::run_program_and_wait(MACHINE_TOOL, {"init"}), 0);
  }

  static fs::path root() { return std::getenv(platform::machine_root_variable); }
  static fs::path setup_program() { return fs::path(PACKAGE_DIR) / "ylm9p3setup"; }

  std::unique_ptr<probe_process> start_plugged_host() {
    return setup_test::start_plugged_host(MACHINEHOST, root().string(), instance_);
  }
  // Serving no interface yet.
  static std::unique_ptr<probe_process> start_empty_host() {
    auto host = std::make_unique<probe_process>(MACHINEHOST, std::vector<std::string>{"--root", root().string()});
    for (std::string line = host->read_line(); !line.empty(); line = host->read_line())
      if (line.rfind("serving ", 0) == 0) return host;
    return nullptr;
  }

  std::optional<user::device_record> device() const {
    user::device_port* port = user::current_device_port();
    if (port == nullptr) return std::nullopt;
    for (auto& record : port->devices())
      if (record.instance_id == instance_) return record;
    return std::nullopt;
  }

  // The dialog's control of this id as it shows now (an empty state when
  // the dialog gives no answer: it is busy with a step).
  static control_state shown(std::uint32_t id) {
    const auto handle = platform::user::find_window("#32770", common::driver_product_name);
    if (handle == 0) return {};
    const auto controls = platform::user::query_window_controls(handle, 2000);
    if (!controls) return {};
    for (const auto& c : *controls)
      if (c.id == id) return c;
    return {};
  }

  // Waits for the page that shows text beginning so in control `id`, with
  // Next enabled and the dialog holding the keyboard.
  static bool page_shows(unsigned long window, std::uint32_t id, const std::string& beginning) {
    return yelt::test::eventually(
        [&] {
          const auto text = shown(id);
          return text.visible && text.text.rfind(beginning, 0) == 0 && shown(next_button).enabled &&
                 driver::focused_window() == window;
        },
        std::chrono::seconds(60));
  }

  static unsigned long find_dialog() { return driver::find_window("^YELT M9v P3.4e Audio Driver$", 60); }

  std::string instance_;
};

TEST_F(SetupWizardWindow, EnterThroughAnInstallPlugsInWhenAskedAndStartsTheDriver) {
  auto host = start_empty_host();
  ASSERT_TRUE(host);

  probe_process wizard(setup_program().string());
  const unsigned long window = find_dialog();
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
  juce::Image seen(juce::Image::RGB, logo.getWidth(), logo.getHeight(), false);
  const bool logo_shown = yelt::test::eventually([&] {
    const auto shot = driver::screenshot(window);
    if (!shot || shot->width < logo_x + logo.getWidth() || shot->height < logo_y + logo.getHeight()) return false;
    for (int y = 0; y < logo.getHeight(); ++y)
      for (int x = 0; x < logo.getWidth(); ++x) {
        const auto p = shot->at(logo_x + x, logo_y + y);
        seen.setPixelAt(x, y, juce::Colour(p[0], p[1], p[2]));
      }
    return static_cast<bool>(yelt::test::matchesReference(seen, expected));
  }, std::chrono::seconds(30));
  EXPECT_TRUE(logo_shown) << yelt::test::matchesReference(seen, expected).message();

  // The program's icon is the window's icon, pixel for pixel.
  const auto icon = juce::ImageFileFormat::loadFrom(juce::File(SETUP_ARTWORK "/icon.png"));
  ASSERT_TRUE(icon.isValid());
  const auto window_icon = yelt::test::netWmIcon(window);
  ASSERT_EQ(window_icon.width, icon.getWidth());
  ASSERT_EQ(window_icon.height, icon.getHeight());
  int differing = 0;
  for (int y = 0; y < icon.getHeight(); ++y)
    for (int x = 0; x < icon.getWidth(); ++x)
      differing += window_icon.argb[static_cast<std::size_t>(y * icon.getWidth() + x)] != icon.getPixelAt(x, y).getARGB();
  EXPECT_EQ(differing, 0);

  // A second setup meanwhile: quietly it just ends; interactively its box
  // (1024) is a window, and either way the code is 22.
  EXPECT_EQ(platform::user::run_program_and_wait(setup_program(), {"/q"}), 22) << "one setup at a time";
  {
    probe_process second(setup_program().string());
    const unsigned long box = driver::find_window("^Setup$", 60);
    ASSERT_NE(box, 0u) << "box 1024 shows";
    ASSERT_TRUE(yelt::test::eventually([&] { return driver::focused_window() == box; }, std::chrono::seconds(30)));
    driver::key("Return");
    EXPECT_EQ(second.signal_and_wait(0), 22);
  }
  driver::activate(window);

  // Enter presses Next, the default button, page by page: the welcome, the
  // old drivers' page, the INF page, then the page that asks for the
  // interface, which is plugged in there.
  ASSERT_TRUE(page_shows(window, main_text, "Welcome to YELT Driver Setup!"));
  driver::key("Return");
  ASSERT_TRUE(page_shows(window, main_text, "To ensure correct installation"));
  driver::key("Return");
  ASSERT_TRUE(page_shows(window, main_text, "Setup will now install INF files"));
  driver::key("Return");
  ASSERT_TRUE(page_shows(window, hint_text, "Please plug-in the device now."));
  EXPECT_TRUE(shown(hint_picture).visible);
  EXPECT_FALSE(shown(main_text).visible);
  const auto attached = yelt::test::machinehost_control(MACHINEHOST, root().string(), {"attach", "m9v"});
  ASSERT_FALSE(attached.empty());
  ASSERT_EQ(attached[0].rfind("attached ", 0), 0u) << attached[0];
  instance_ = attached[0].substr(attached[0].rfind(' ') + 1);
  ASSERT_TRUE(device());
  EXPECT_FALSE(device()->started) << "no driver bound yet";
  driver::key("Return");
  ASSERT_TRUE(page_shows(window, main_text, "Setup will now install the driver."));
  EXPECT_FALSE(shown(hint_text).visible);
  driver::key("Return");
  // The install itself, then Finish.
  ASSERT_TRUE(yelt::test::eventually([&] { return shown(next_button).text == "&Finish"; }, std::chrono::seconds(60)));
  ASSERT_TRUE(page_shows(window, next_button, "&Finish"));
  ASSERT_TRUE(device());
  EXPECT_TRUE(device()->started) << "the scan bound and started the interface plugged in at the prompt";
  driver::key("Return");
  EXPECT_EQ(wizard.signal_and_wait(0), 0);
  EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
}

TEST_F(SetupWizardWindow, CancelAnsweredYesEndsWithNineteen) {
  probe_process wizard(setup_program().string());
  const unsigned long window = find_dialog();
  ASSERT_NE(window, 0u);
  // Clicked once the first page answers and the window stays where the
  // window manager put it: a mapped window may not have its buttons yet.
  ASSERT_TRUE(page_shows(window, main_text, "Welcome to YELT Driver Setup!"));
  ASSERT_TRUE(driver::holds_still(window));
  const auto geometry = driver::geometry(window);
  ASSERT_TRUE(geometry);
  driver::move_pointer_in(window, cancel_x * geometry->width / dialog_width, button_y * geometry->height / dialog_height);
  driver::click();
  const unsigned long question = driver::find_window("^Setup$", 60);
  ASSERT_NE(question, 0u) << "question 1101 is asked";
  ASSERT_TRUE(yelt::test::eventually([&] { return driver::focused_window() == question; }, std::chrono::seconds(30)));
  driver::key("Return");
  EXPECT_EQ(wizard.signal_and_wait(0), 19);
}

TEST_F(SetupWizardWindow, TheUninstallWizardRemovesThePackage) {
  auto host = start_plugged_host();
  ASSERT_TRUE(host);
  ASSERT_EQ(platform::user::run_program_and_wait(setup_program(), {"/q"}), 0);
  ASSERT_TRUE(device());
  ASSERT_TRUE(device()->started);
  const fs::path driver_file = platform::system_folder() / "drivers" / common::linux_file_name(common::kernel_driver_file_name);
  ASSERT_TRUE(fs::exists(driver_file));

  probe_process wizard(setup_program().string(), {"/u"});
  const unsigned long window = find_dialog();
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(page_shows(window, main_text, "Welcome to YELT Driver Setup!\r\n\r\nSetup will now uninstall"));
  driver::key("Return");
  ASSERT_TRUE(page_shows(window, next_button, "&Finish"));
  EXPECT_FALSE(shown(101).enabled) << "Cancel is off on the last page";
  EXPECT_FALSE(device()) << "the scan removed the node";
  EXPECT_TRUE(fs::is_empty(platform::setup::inf_store_folder()));
  EXPECT_FALSE(fs::exists(driver_file));
  driver::key("Return");
  EXPECT_EQ(wizard.signal_and_wait(0), 0);
  EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
}

// A machine whose device list cannot be read: the last page of either
// wizard says Setup failed and why, never a blank page, and Finish ends
// with 11.
TEST_F(SetupWizardWindow, AScanThatCannotReadTheDevicesSaysSoOnTheLastPage) {
  auto host = start_plugged_host();
  ASSERT_TRUE(host);
  ASSERT_TRUE(platform::write_machine_texts(platform::failing_calls_value, {"SetupDiGetClassDevs"}));
  struct page {
    std::uint32_t id;
    const char* beginning;
  };
  const struct {
    std::vector<std::string> options;
    std::vector<page> pages;  // Enter is pressed on each, up to the last page
    const char* last_text;
  } runs[] = {
      {{"/noasio"},
       {{main_text, "Welcome to YELT Driver Setup!"},
        {main_text, "To ensure correct installation"},
        {main_text, "Setup will now install INF files"},
        {hint_text, "Please plug-in the device now."},
        {main_text, "Setup will now install the driver."}},
       "Setup failed.\n\nThe system's device list could not be obtained.\n"
       "The driver could not be installed or updated successfully.\n"},
      {{"/u", "/noasio"},
       {{main_text, "Welcome to YELT Driver Setup!\r\n\r\nSetup will now uninstall"}},
       "Setup failed.\n\nThe system's device list could not be obtained.\n"
       "The devices that use the driver could not be removed.\n"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.options.front());
    probe_process wizard(setup_program().string(), run.options);
    const unsigned long window = find_dialog();
    ASSERT_NE(window, 0u);
    for (const page& p : run.pages) {
      ASSERT_TRUE(page_shows(window, p.id, p.beginning)) << p.beginning;
      driver::key("Return");
    }
    ASSERT_TRUE(page_shows(window, next_button, "&Finish"));
    const auto last = shown(main_text);
    EXPECT_TRUE(last.visible);
    EXPECT_EQ(last.text, run.last_text);
    driver::key("Return");
    EXPECT_EQ(wizard.signal_and_wait(0), 11);
  }
  EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
}

}  // namespace
